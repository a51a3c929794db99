// PlanAgent end to end against the stand-in subscription service, started
// by each test on a free port of 127.0.0.1.
#include <cstring>
#include <chrono>
#include <memory>
#include <string>

#include "common/field_codec.h"
#include "gtest/gtest.h"
#include "plan_agent/plan_agent.h"
#include "plan_agent/tests/update_call.h"
#include "testsupport/testsupport.h"

namespace {

using plan_agent_tests::Update;

class ServiceTest : public ::testing::Test {
 protected:
  // Starts the service in the scratch folder, so that both sides read the
  // same WebServices.ini; `ini_extra` is added to it.
  void StartService(const std::string& ini_extra = "") {
    uint16_t port = testsupport::FreePort();
    // The address carries the free port chosen just above; the client and the child service read
    // the same file.
    testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=http://127.0.0.1:" +
                                                  std::to_string(port) +
                                                  "/KelmUserServices/SubscriptionMngt\n" +
                                                  ini_extra);
    service_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
        NATIVE_BIN_DIR "/subscription_service", "--port", std::to_string(port)});
    ASSERT_TRUE(testsupport::WaitForPort(port)) << "the service did not start";
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  std::unique_ptr<testsupport::ChildProcess> service_;
};

// The outputs start at -7 and the result at -99, so a test can tell an untouched output from one
// the export wrote.
struct Get {
  char platform[64] = "";
  int product = -7;
  char device[64] = "";
  int id = -7;
  char expiration[64] = "";
  int type = -7;
  char description[64] = "";
  int status = -7;
  char message[1024] = "";
  int result = -99;

  // The description and message capacities may be set below their arrays' sizes, so writes past a
  // capacity land inside the array where a test can see them.
  void Run(const char* email, const char* password, const char* key, int description_capacity = 64,
           int message_capacity = 1024) {
    result = GetSubscriptionInfo(email, password, key, platform, sizeof platform, &product, device,
                                 sizeof device, &id, expiration, sizeof expiration, &type,
                                 description, description_capacity, &status, message,
                                 message_capacity);
  }
};

TEST_F(ServiceTest, UpdatesNewAndChangedSubscriptionsAndReadsThemBack) {
  StartService();
  Update created;
  // The fourth argument is the product: the service describes product 12 as "Product 12 on
  // PalmOS".
  created.Run("ann@example.com", "pw-1", "KEY-A", 12);
  ASSERT_EQ(created.result, 0) << created.message;
  EXPECT_EQ(created.status, 22);
  EXPECT_EQ(created.id, 1000);
  EXPECT_EQ(created.type, 1);
  EXPECT_STREQ(created.description, "Product 12 on PalmOS");
  // This export passes the date on as the service sent it: scrambled.
  EXPECT_EQ(common::UnscrambleField(created.expiration), "2027-12-31");
  EXPECT_STREQ(created.message,
               "ns1__UpdateSubscriptionInfo.status=21 ,Description: subscription created\n"
               "ns1__GetSubscriptionInfo.status=22 ,Description: subscription found");

  Update changed;
  // The same key again makes the service answer -21 with the same id, and the read-back shows the
  // new product.
  changed.Run("ann@example.com", "pw-1", "KEY-A", 13);
  ASSERT_EQ(changed.result, 0);
  EXPECT_EQ(changed.status, 22);
  EXPECT_EQ(changed.id, 1000);
  EXPECT_STREQ(changed.description, "Product 13 on PalmOS");
  EXPECT_STREQ(changed.message,
               "ns1__UpdateSubscriptionInfo.status=-21 ,Description: subscription changed\n"
               "ns1__GetSubscriptionInfo.status=22 ,Description: subscription found");

  Get read;
  read.Run("ann@example.com", "pw-1", "KEY-A");
  ASSERT_EQ(read.result, 0);
  EXPECT_STREQ(read.platform, "PalmOS");
  EXPECT_EQ(read.product, 13);
  EXPECT_STREQ(read.device, "DEV-9");
  EXPECT_EQ(read.id, 1000);
  EXPECT_STREQ(read.expiration, "2027-12-31");
  EXPECT_EQ(read.type, 1);
  EXPECT_STREQ(read.description, "Product 13 on PalmOS");
  EXPECT_EQ(read.status, 22);
  // Unlike the update's report, every line here, the last included, ends with a newline.
  EXPECT_STREQ(read.message,
               "GetSubscriptionInfo::PlatformType = PalmOS\n"
               "GetSubscriptionInfo::ProductID = 13\n"
               "GetSubscriptionInfo::DeviceUniqueIdentifier = DEV-9\n"
               "GetSubscriptionInfo::SubscriptionID = 1000\n"
               "GetSubscriptionInfo::SubscriptionExpiration = 2027-12-31\n"
               "GetSubscriptionInfo::subscriptionType = 1\n"
               "GetSubscriptionInfo::SubscriptionDescription = Product 13 on PalmOS\n"
               "GetSubscriptionInfo::StatusValue = 22\n"
               "GetSubscriptionInfo::StatusDescription = subscription found\n");
}

TEST_F(ServiceTest, UnknownSubscriptionsAndWrongPasswordsAreRefused) {
  StartService();
  Get unknown;
  unknown.Run("bob@example.com", "pw", "NO-KEY");
  EXPECT_EQ(unknown.result, 0);
  // An unknown key gives status 23 with no record, so the id and platform keep their initial
  // values.
  EXPECT_EQ(unknown.status, 23);
  EXPECT_EQ(unknown.id, -7);
  EXPECT_STREQ(unknown.platform, "");

  Update created;
  created.Run("bob@example.com", "right", "KEY-B", 1);
  ASSERT_EQ(created.status, 22);
  Update intruder;
  intruder.Run("bob@example.com", "wrong", "KEY-B", 2);
  EXPECT_EQ(intruder.result, 0);
  EXPECT_EQ(intruder.status, 24);
  EXPECT_EQ(intruder.id, 0);
  Get peek;
  peek.Run("bob@example.com", "wrong", "KEY-B");
  EXPECT_EQ(peek.status, 24);
  EXPECT_EQ(peek.id, -7);
}

TEST_F(ServiceTest, BuffersTooSmall) {
  StartService();
  const std::string description = "Product 12 on PalmOS";  // 20 characters
  Update fits;
  // Capacity 21 holds the 20 characters and the terminator.
  fits.Run("cy@example.com", "pw", "KEY-C", 12, description.size() + 1);
  EXPECT_EQ(fits.description, description) << "capacity - 1 characters are copied whole";
  Update too_long;
  std::strcpy(too_long.description, "old");
  too_long.Run("cy@example.com", "pw", "KEY-C", 12, description.size());
  EXPECT_STREQ(too_long.description, "") << "a value that does not fit leaves the buffer empty";

  Update short_message;
  std::memset(short_message.message, '#', sizeof short_message.message);
  // Capacity 11 leaves 10 characters; index 10 is the zeroed terminator, and index 11 must still
  // be '#'.
  short_message.Run("cy@example.com", "pw", "KEY-C", 12, 64, 11);
  EXPECT_STREQ(short_message.message, "ns1__Updat");
  EXPECT_EQ(short_message.message[11], '#') << "wrote past the message capacity";

  Get cut;
  // Capacity 8 keeps 7 description characters, and capacity 40 keeps the first 39 characters of
  // the report.
  cut.Run("cy@example.com", "pw", "KEY-C", 8, 40);
  EXPECT_STREQ(cut.description, "Product");
  EXPECT_STREQ(cut.message, "GetSubscriptionInfo::PlatformType = Pal");

  // Appended buffers never hold more than capacity - 1 characters, whatever
  // they held on entry.
  Get appended;
  std::strcpy(appended.description, "12345");
  std::strcpy(appended.message, "earlier text ");
  // "12345" plus 2 appended characters fills the 7 allowed, and the 13-character message gets 6
  // more to reach 19.
  appended.Run("cy@example.com", "pw", "KEY-C", 8, 20);
  EXPECT_STREQ(appended.description, "12345Pr");
  EXPECT_STREQ(appended.message, "earlier text GetSub");
  Get full;
  std::memset(full.description, 'x', 8);  // arrives without a terminator
  // Index 8 lies outside the capacity of 8, so the '!' must survive the call.
  full.description[8] = '!';
  full.Run("cy@example.com", "pw", "KEY-C", 8);
  EXPECT_STREQ(full.description, "xxxxxxx");
  EXPECT_EQ(full.description[7], '\0');
  EXPECT_EQ(full.description[8], '!');
}

TEST_F(ServiceTest, RefusedConnection) {
  // The port is free, so the connection is refused and no service needs to run.
  uint16_t port = testsupport::FreePort();  // nothing listens there
  testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=http://127.0.0.1:" +
                                                std::to_string(port) + "/x\n");
  Update update;
  auto start = std::chrono::steady_clock::now();
  update.Run("a@example.com", "pw", "K", 1);
  // Refused at once, not after the connect time-out of two minutes (Windows
  // tells a refused connection apart from a slow one only when asked).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // Both exports return the TCP status, report it, and leave *service_status at -7.
  EXPECT_EQ(update.result, 20);
  EXPECT_STREQ(update.message, "SOAP problem: 20 : SOAP_TCP_ERROR");
  EXPECT_EQ(update.status, -7) << "parameter 13 must stay untouched";
  Get get;
  get.Run("a@example.com", "pw", "K");
  EXPECT_EQ(get.result, 20);
  EXPECT_STREQ(get.message, "SOAP problem: 20 : SOAP_TCP_ERROR");
  EXPECT_EQ(get.status, -7);
}

TEST_F(ServiceTest, CodecKeyFromTheSettingsFile) {
  // The extra section sets the codec key that both sides read from the shared settings file.
  StartService("[FieldCodec]\nkey=AnotherKey99\n");
  Update created;
  created.Run("dee@example.com", "pw", "KEY-D", 4);
  EXPECT_EQ(created.status, 22);
  EXPECT_STREQ(created.description, "Product 4 on PalmOS");
  std::string sent = testsupport::ReadFile("SENT.log");
  // The 11 skipped characters are the length of "<userEmail>"; the value runs up to the next '<'.
  size_t at = sent.find("<userEmail>") + 11;
  std::string email = sent.substr(at, sent.find('<', at) - at);
  EXPECT_EQ(common::UnscrambleField(email, "AnotherKey99"), "dee@example.com");
  // The default key must not decode it, which shows the configured key was the one used.
  EXPECT_NE(common::UnscrambleField(email, common::kDefaultCodecKey), "dee@example.com");
}

}  // namespace
