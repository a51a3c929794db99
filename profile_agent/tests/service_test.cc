// ProfileAgent against the stand-in account service, started by each test on
// a free port of 127.0.0.1; the service's other two operations through the
// client's own proxy.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/field_codec.h"
#include "gtest/gtest.h"
#include "profile_agent/account_proxy.h"
#include "profile_agent/profile_agent.h"
#include "testsupport/testsupport.h"

namespace {

using ProfileSoap::ns1__Email;
using ProfileSoap::ns1__UserInfo;

// Each test gets its own scratch folder as the working directory; StartService writes
// WebServices.ini there and starts account_service as a child on a fresh port. Members are
// destroyed in reverse order of declaration, so service_ goes before in_ and dir_.
class ServiceTest : public ::testing::Test {
 protected:
  // Starts the service in the scratch folder, so that both sides read the
  // same WebServices.ini. Over TLS, with a certificate from a test CA that
  // the settings' "cafile" makes trusted.
  void StartService(bool tls = false) {
    // The one port goes into both the client's address and the service's --port argument, which is
    // how the two sides meet.
    uint16_t port = testsupport::FreePort();
    endpoint_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) +
                "/KelmUserServices/AccountMngt";
    std::string settings = "[AccountServices]\naddress=" + endpoint_ + "\n";
    std::vector<std::string> argv{NATIVE_BIN_DIR "/account_service", "--port", std::to_string(port)};
    if (tls) {
      // test_pki runs in the scratch folder and leaves there the ca.pem and trusted.pem used
      // below. A failed ASSERT here returns from StartService only, not from the calling test.
      testsupport::ProcessResult made = testsupport::RunProcess({NATIVE_BIN_DIR "/test_pki"});
      ASSERT_EQ(0, made.exit_code) << made.err;
      settings += "cafile=" + dir_.File("ca.pem") + "\n";
      argv.insert(argv.end(), {"--tls", "trusted.pem"});
    }
    testsupport::WriteFile("WebServices.ini", settings);
    service_ = std::make_unique<testsupport::ChildProcess>(argv);
    // Without this wait, a first call could reach the port before the service listens and fail as
    // a refused connection.
    ASSERT_TRUE(testsupport::WaitForPort(port)) << "the service did not start";
  }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  std::unique_ptr<testsupport::ChildProcess> service_;
  std::string endpoint_;
};

// Result of one UpdateUserInfo call. The status of -777 and the result of -99 are marks that stay
// if the call never sets them.
struct Update {
  int status = -777;
  char text[1024];
  int result = -99;

  void Run(const char* email, const char* password, const char* new_password,
           const char* first_name = "Ann", const char* city = "Berlin") {
    result = UpdateUserInfo(email, password, new_password, first_name, "Lee", "10115", "DE", city,
                            "Main St 1", "BE", "home", "+49 30 1234", "mobile", &status, text,
                            sizeof text);
  }
  // Drops the trace that comes before "UserInfoResponse". A text without it, such as a SOAP
  // problem, is returned whole.
  std::string outcome() const {
    std::string t = text;
    size_t at = t.find("UserInfoResponse");
    return at == std::string::npos ? t : t.substr(at);
  }
};

// Asks for an account through the proxy's GetUserInfo or RemoveUserInfo.
template <typename Response, typename Operation>
int Ask(const std::string& endpoint, const char* email, const char* password, Operation operation,
        std::string* description, std::string* record) {
  // Builds a proxy per call and sends only an e-mail address and a password, each scrambled as the
  // service expects. emails holds a pointer to the local address, so info is good only while this
  // call runs.
  profile_agent::AccountProxy proxy(endpoint.c_str());
  ns1__UserInfo info;
  ns1__Email address;
  std::vector<ns1__Email*> emails{&address};
  address.address = common::ScrambleField(email);
  info.password = common::ScrambleField(password);
  info.email = &emails;
  Response response;
  // A failed call, or a reply without a status, becomes -1000 - result. For example, 20 gives
  // -1020, which keeps it apart from service statuses such as -2 and -3.
  int result = (proxy.*operation)(info, response);
  if (result != 0 || response.status == nullptr) return -1000 - result;
  *description = common::UnscrambleField(response.status->description);
  // The record reads firstName|lastName|password|, then each address (with * if it is the
  // default), each phone as number/type and each location slash-joined. The password is not
  // unscrambled, so an empty one shows as an empty field. The three lists are dereferenced, so the
  // reply must carry them.
  if (const ns1__UserInfo* found = response.userInfo) {
    auto u = [](const std::string& s) { return common::UnscrambleField(s); };
    *record = u(found->firstName) + "|" + u(found->lastName) + "|" + found->password + "|";
    for (auto* e : *found->email) *record += u(e->address) + (e->default_ ? "*|" : "|");
    for (auto* p : *found->phone) *record += u(p->number) + "/" + u(p->type) + "|";
    for (auto* l : *found->location) {
      *record += u(l->firstName) + "/" + u(l->lastName) + "/" + u(l->street) + "/" + u(l->city) +
                 "/" + u(l->state) + "/" + u(l->zip) + "/" + u(l->country) + "/" + u(l->type);
    }
  }
  // The service's own status: 0 when found, -2 for no such account and -3 for a password mismatch,
  // as the tests below expect.
  return response.status->value;
}

int Get(const std::string& endpoint, const char* email, const char* password,
        std::string* description, std::string* record) {
  return Ask<ProfileSoap::ns1__GetUserInfoResponse>(
      endpoint, email, password, &profile_agent::AccountProxy::GetUserInfo, description, record);
}

// The record is read but dropped; only the status and the description matter for a removal.
int Remove(const std::string& endpoint, const char* email, const char* password,
           std::string* description) {
  std::string record;
  return Ask<ProfileSoap::ns1__RemoveUserInfoResponse>(
      endpoint, email, password, &profile_agent::AccountProxy::RemoveUserInfo, description,
      &record);
}

TEST_F(ServiceTest, CreatesChangesReadsAndRemovesAnAccount) {
  StartService();
  Update created;
  created.Run("ann@example.com", "pw-1", "");
  ASSERT_EQ(created.result, 0) << created.text;
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.outcome(), "UserInfoResponse.status=1 ,Description: account created");

  std::string description, record;
  EXPECT_EQ(Get(endpoint_, "ann@example.com", "pw-1", &description, &record), 0);
  EXPECT_EQ(description, "account found");
  // Every field arrived and was stored unscrambled; no password comes back.
  EXPECT_EQ(record,
            "Ann|Lee||ann@example.com*|+49 30 1234/mobile|Ann/Lee/Main St 1/Berlin/BE/10115/DE/home");

  // Changes the password from pw-1 to pw-2, along with the first name and the city; the read after
  // it must use pw-2.
  Update changed;
  changed.Run("ann@example.com", "pw-1", "pw-2", "Anna", "Hamburg");
  ASSERT_EQ(changed.result, 0);
  EXPECT_EQ(changed.status, 0);
  EXPECT_EQ(changed.outcome(), "UserInfoResponse.status=0 ,Description: account updated");
  EXPECT_EQ(Get(endpoint_, "ann@example.com", "pw-2", &description, &record), 0);
  EXPECT_EQ(record, "Anna|Lee||ann@example.com*|+49 30 1234/mobile|"
                    "Anna/Lee/Main St 1/Hamburg/BE/10115/DE/home");

  // Once changed, the old password is refused both for an update (status -3) and for a read.
  Update stale;
  stale.Run("ann@example.com", "pw-1", "", "Mallory");
  EXPECT_EQ(stale.result, 0);
  EXPECT_EQ(stale.status, -3);
  EXPECT_EQ(stale.outcome(), "UserInfoResponse.status=-3 ,Description: password does not match");
  EXPECT_EQ(Get(endpoint_, "ann@example.com", "pw-1", &description, &record), -3);

  EXPECT_EQ(Remove(endpoint_, "ann@example.com", "pw-2", &description), 0);
  EXPECT_EQ(description, "account removed");
  EXPECT_EQ(Get(endpoint_, "ann@example.com", "pw-2", &description, &record), -2);
  EXPECT_EQ(description, "no such account");

  // An empty e-mail address is refused with status -1.
  Update nobody;
  nobody.Run("", "pw", "");
  EXPECT_EQ(nobody.status, -1);
  EXPECT_EQ(nobody.outcome(), "UserInfoResponse.status=-1 ,Description: e-mail address required");
}

// The proxy as the contract has it: empty strings as empty elements, empty
// lists as nothing.
TEST(AccountProxyTest, WritesEmptyStringsAsEmptyElements) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  // The handler records the request and returns without writing a reply, so the call must fail
  // while the request is still captured.
  testsupport::LoopbackServer server([&server](testsupport::Connection& c) {
    server.Record(c.ReadHttpRequest());
  });
  ASSERT_TRUE(server.ok());
  std::string endpoint = server.url("/KelmUserServices/AccountMngt");
  profile_agent::AccountProxy proxy(endpoint.c_str());
  ns1__UserInfo info;
  std::vector<ns1__Email*> no_emails;
  info.email = &no_emails;
  ProfileSoap::ns1__GetUserInfoResponse response;
  EXPECT_NE(proxy.GetUserInfo(info, response), 0);  // the server never answers
  // Exactly one recorded request means the proxy sent once and did not try again.
  ASSERT_EQ(server.requests().size(), 1u);
  std::string request = server.requests()[0];
  EXPECT_NE(request.find("<ns1:GetUserInfo><userInfo><firstName/><lastName/><password/>"
                         "<newPassword/></userInfo></ns1:GetUserInfo>"),
            std::string::npos)
      << request;
}

// The same exchange over TLS; the log holds the plain request, the
// password masked.
TEST_F(ServiceTest, CreatesAndReadsAnAccountOverTls) {
  StartService(true);
  Update created;
  created.Run("tls@example.com", "tls-pw", "");
  ASSERT_EQ(created.result, 0) << created.text;
  EXPECT_EQ(created.outcome(), "UserInfoResponse.status=1 ,Description: account created");
  std::string description, record;
  EXPECT_EQ(Get(endpoint_, "tls@example.com", "tls-pw", &description, &record), 0);
  EXPECT_EQ(record,
            "Ann|Lee||tls@example.com*|+49 30 1234/mobile|Ann/Lee/Main St 1/Berlin/BE/10115/DE/home");
  // SENT.log holds the plain HTTP even though the wire carries TLS.
  std::string sent = testsupport::ReadFile("SENT.log");
  EXPECT_NE(sent.find("POST /KelmUserServices/AccountMngt HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(sent.find("<password>********</password>"), std::string::npos);
}

}  // namespace
