// PlanAgent over https:// against the stand-in subscription service
// speaking TLS, with certificates made for each test by test_pki: the test
// CA is no root of this machine, so only a "cafile" makes it trusted.
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/field_codec.h"
#include "gtest/gtest.h"
#include "plan_agent/plan_agent.h"
#include "plan_agent/tests/update_call.h"
#include "testsupport/testsupport.h"

namespace {

using plan_agent_tests::Update;

using testsupport::ReadFile;

constexpr char kEmail[] = "tls@example.com";
constexpr char kPassword[] = "secret-pw";

// `text` with every ":<port>" of 127.0.0.1 written as ":PORT".
std::string WithoutPort(std::string text, uint16_t port) {
  const std::string from = "127.0.0.1:" + std::to_string(port);
  for (size_t at; (at = text.find(from)) != std::string::npos;) {
    text.replace(at, from.size(), "127.0.0.1:PORT");
  }
  return text;
}

// `message` with each scrambled element value unscrambled: a value is
// scrambled anew at each call.
std::string Unscrambled(const std::string& message) {
  static const std::regex kHexValue(">([0-9A-F]{2,})<");
  std::string plain;
  std::sregex_iterator end;
  size_t copied = 0;
  for (std::sregex_iterator it(message.begin(), message.end(), kHexValue); it != end; ++it) {
    plain.append(message, copied, it->position(1) - copied);
    plain += common::UnscrambleField(it->str(1));
    copied = it->position(1) + it->length(1);
  }
  return plain.append(message, copied, std::string::npos);
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ProcessResult made = testsupport::RunProcess({NATIVE_BIN_DIR "/test_pki"});
    ASSERT_EQ(0, made.exit_code) << made.err;
  }

  // Starts the service (with TLS when `certificate` names one of test_pki's
  // files) in the scratch folder, whose WebServices.ini then points the
  // client at it by `scheme`, with `ini_extra` added to the section.
  void StartService(const std::string& scheme, const std::string& certificate,
                    const std::string& ini_extra = "") {
    service_.reset();
    port_ = testsupport::FreePort();
    testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=" + scheme +
                                                  "://127.0.0.1:" + std::to_string(port_) +
                                                  "/KelmUserServices/SubscriptionMngt\n" +
                                                  ini_extra);
    std::vector<std::string> argv = {NATIVE_BIN_DIR "/subscription_service", "--port",
                                     std::to_string(port_)};
    if (!certificate.empty()) argv.insert(argv.end(), {"--tls", certificate});
    service_ = std::make_unique<testsupport::ChildProcess>(argv);
    ASSERT_TRUE(testsupport::WaitForPort(port_)) << "the service did not start";
  }

  std::string TrustTheTestCa() const { return "cafile=" + dir_.File("ca.pem") + "\n"; }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  std::unique_ptr<testsupport::ChildProcess> service_;
  uint16_t port_ = 0;
};

// The same call over TLS to a service whose certificate the CA file makes
// trusted gives what it gives over plain HTTP, and the logs hold the same
// plain HTTP messages, the password masked.
TEST_F(TlsTest, TrustedServiceAnswersAsOverHttp) {
  struct Run {
    Update outputs;
    std::string sent, received;
  } runs[2];
  for (int i = 0; i < 2; ++i) {
    bool tls = i == 1;
    SCOPED_TRACE(tls ? "https" : "http");
    std::remove("SENT.log");
    std::remove("RECV.log");
    StartService(tls ? "https" : "http", tls ? "trusted.pem" : "", TrustTheTestCa());
    runs[i].outputs.Run(kEmail, kPassword, "KEY-T", 7);
    ASSERT_EQ(0, runs[i].outputs.result) << runs[i].outputs.message;
    runs[i].sent = Unscrambled(WithoutPort(ReadFile("SENT.log"), port_));
    runs[i].received = Unscrambled(ReadFile("RECV.log"));
  }
  const Update& plain = runs[0].outputs;
  const Update& tls = runs[1].outputs;
  EXPECT_EQ(plain.id, tls.id);
  EXPECT_EQ(common::UnscrambleField(plain.expiration), common::UnscrambleField(tls.expiration));
  EXPECT_EQ(plain.type, tls.type);
  EXPECT_STREQ(plain.description, tls.description);
  EXPECT_EQ(plain.status, tls.status);
  EXPECT_STREQ(plain.message, tls.message);
  EXPECT_EQ(runs[0].sent, runs[1].sent);
  EXPECT_EQ(runs[0].received, runs[1].received);
  EXPECT_NE(std::string::npos, runs[1].sent.find("POST /KelmUserServices/SubscriptionMngt HTTP/1.1"));
  EXPECT_EQ(std::string::npos, runs[1].sent.find(kPassword));
  EXPECT_NE(std::string::npos, runs[1].sent.find("<userPassword>********</userPassword>"));
  EXPECT_NE(std::string::npos, runs[1].sent.find("<userEmail>tls@example.com</userEmail>"));
}

// The roots this system trusts count as well as the CA file's: with the
// test CA among them, no CA file is needed.
TEST_F(TlsTest, PlatformRootsAreTrusted) {
  testsupport::TrustedRoot trusted(dir_.File("ca.pem"));
  ASSERT_TRUE(trusted.ok());
  StartService("https", "trusted.pem");
  Update out;
  out.Run(kEmail, kPassword, "KEY-T", 7);
  EXPECT_EQ(0, out.result) << out.message;
  EXPECT_EQ(22, out.status);
}

// A service the client cannot verify gets nothing past the handshake: the
// call ends with 22 and the report says why.
TEST_F(TlsTest, UnverifiedServicesAreRefusedWithTheReason) {
  const struct {
    const char* certificate;
    bool trust_the_test_ca;
    const char* reason;
  } cases[] = {
      {"trusted.pem", false,
       "the service's certificate is not trusted (unable to get local issuer certificate)"},
      {"untrusted.pem", true,
       "the service's certificate is not trusted (unable to get local issuer certificate)"},
      {"wrong_name.pem", true, "the service's certificate is not for 127.0.0.1"},
      {"expired.pem", true, "the service's certificate has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    std::remove("SENT.log");
    StartService("https", c.certificate, c.trust_the_test_ca ? TrustTheTestCa() : "");
    Update out;
    out.Run(kEmail, kPassword, "KEY-T", 7);
    EXPECT_EQ(22, out.result);
    EXPECT_EQ(std::string("SOAP problem: 22 : SOAP_SSL_ERROR (") + c.reason + ")", out.message);
    EXPECT_EQ(-7, out.status);
    EXPECT_FALSE(testsupport::FileExists("SENT.log")) << "a request went out";
  }
}

// A CA file that cannot be read ends the call before it connects.
TEST_F(TlsTest, UnreadableCaFileIsReported) {
  StartService("https", "trusted.pem", "cafile=" + dir_.File("no-such-ca.pem") + "\n");
  Update out;
  out.Run(kEmail, kPassword, "KEY-T", 7);
  EXPECT_EQ(22, out.result);
  EXPECT_NE(nullptr, std::strstr(out.message, "no-such-ca.pem cannot be read")) << out.message;
}

// A service that takes the connection and never answers the handshake ends
// the call when its time is up, like a silent service over plain HTTP.
TEST_F(TlsTest, SilentHandshakeEndsWithTheCallsTime) {
  // Reads the client's hello and waits for it to give up.
  testsupport::LoopbackServer silent([](testsupport::Connection& connection) {
    connection.WaitForClose();
  });
  testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=https://127.0.0.1:" +
                                                std::to_string(silent.port()) + "/x\n" +
                                                TrustTheTestCa() + "maxCallSeconds=1\n");
  Update out;
  out.Run(kEmail, kPassword, "KEY-T", 7);
  EXPECT_EQ(20, out.result);
  EXPECT_STREQ("SOAP problem: 20 : SOAP_TCP_ERROR (the call took longer than 1 s)", out.message);
}

// A service that drops the TLS connection while a large request is still
// going out ends the call with an error, and only the call: on POSIX the
// writes that find the connection gone raise no SIGPIPE in the host.
TEST_F(TlsTest, DroppedConnectionEndsOnlyTheCall) {
  // Takes the handshake and the first bytes of the request, then resets.
  const char kDropper[] =
      "import socket, ssl, struct, sys\n"
      "tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
      "tls.load_cert_chain('trusted.pem')\n"
      "server = socket.create_server(('127.0.0.1', int(sys.argv[1])))\n"
      "while True:\n"
      "    connection, _ = server.accept()\n"
      "    try:\n"
      "        connection = tls.wrap_socket(connection, server_side=True)\n"
      "        connection.recv(1024)\n"
      "        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
      "        connection.shutdown(socket.SHUT_RDWR)\n"
      "    except OSError:\n"
      "        pass\n"
      "    connection.close()\n";
  port_ = testsupport::FreePort();
  testsupport::ChildProcess server({"python3", "-c", kDropper, std::to_string(port_)});
  ASSERT_TRUE(testsupport::WaitForPort(port_)) << "the TLS server did not start";
  testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=https://127.0.0.1:" +
                                                std::to_string(port_) + "/x\n" +
                                                TrustTheTestCa() + "maxCallSeconds=30\n");
  const std::string device(8 << 20, 'd');
  Update out;
  out.result = UpdateSubscriptionInfo(kEmail, kPassword, "KEY-T", "PalmOS", 7, device.c_str(),
                                      &out.id, out.expiration, sizeof out.expiration, &out.type,
                                      out.description, sizeof out.description, &out.status,
                                      out.message, sizeof out.message);
  EXPECT_NE(0, out.result);
  EXPECT_EQ(-7, out.status);
  EXPECT_NE(nullptr, std::strstr(out.message, "SOAP problem: ")) << out.message;
}

}  // namespace
