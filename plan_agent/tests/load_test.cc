// PlanAgent as a host loads it: by path at run time, with its own symbol
// scope, into a process that holds no other gSOAP code. The program links
// neither the library nor the runtime.
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "plan_agent/plan_agent.h"
#include "testsupport/testsupport.h"

namespace {

class LoadTest : public ::testing::Test {
 protected:
  void StartService() {
    uint16_t port = testsupport::FreePort();
    testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=http://127.0.0.1:" +
                                                  std::to_string(port) + "/x\n");
    service_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
        NATIVE_BIN_DIR "/subscription_service", "--port", std::to_string(port)});
    ASSERT_TRUE(testsupport::WaitForPort(port)) << "the service did not start";
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  std::unique_ptr<testsupport::ChildProcess> service_;
};

// As a host loads it: by path, with its own symbol scope, after nothing
// else of gSOAP is in the process.
TEST_F(LoadTest, WorksWhenLoadedAtRunTime) {
  StartService();
  testsupport::Module library(LIB_DIR "/" + testsupport::SharedLibraryName("PlanAgent"));
  ASSERT_TRUE(library.ok()) << library.error();
  auto update = library.Get<decltype(&UpdateSubscriptionInfo)>("UpdateSubscriptionInfo");
  auto get = library.Get<decltype(&GetSubscriptionInfo)>("GetSubscriptionInfo");
  ASSERT_NE(update, nullptr);
  ASSERT_NE(get, nullptr);
  int id = 0, type = 0, status = 0, product = 0;
  char expiration[64] = "", description[64] = "", platform[64] = "", device[64] = "";
  char message[1024] = "";
  EXPECT_EQ(update("eve@example.com", "pw", "KEY-E", "PalmOS", 3, "DEV-E", &id, expiration,
                   sizeof expiration, &type, description, sizeof description, &status, message,
                   sizeof message),
            0);
  EXPECT_EQ(status, 22) << message;
  message[0] = '\0';
  EXPECT_EQ(get("eve@example.com", "pw", "KEY-E", platform, sizeof platform, &product, device,
                sizeof device, &id, expiration, sizeof expiration, &type, description,
                sizeof description, &status, message, sizeof message),
            0);
  EXPECT_STREQ(device, "DEV-E");
  EXPECT_EQ(status, 22);
  EXPECT_TRUE(library.Unload());
}

}  // namespace
