// GetFile and GetHttpServerAnswer against servers on 127.0.0.1 and a real
// tinyproxy.
#include "fetch_kit/http_fetch.h"

#include <stdlib.h>

#include <map>
#include <string>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/kernel.h"

namespace {

using testsupport::Connection;
using testsupport::LoopbackServer;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return bytes;
}

const std::string kBig = Pattern(5 * 1024 * 1024 + 17);

std::string WithLength(const std::string& head, const std::string& body) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Replies by request path.
const std::map<std::string, std::string>& Replies() {
  static const std::map<std::string, std::string> replies = {
      {"/big", WithLength("HTTP/1.1 200 OK\r\n", kBig)},
      {"/empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"/chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nfirst\r\n1\r\n-\r\n6\r\nsecond\r\n0\r\n\r\n"},
      {"/moved", "HTTP/1.1 302 Found\r\nLocation: /chunked\r\nContent-Length: 3\r\n\r\nold"},
      {"/missing", WithLength("HTTP/1.1 404 Not Found\r\n", "no such page")},
      {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'c')},
      // Read until the server closes.
      {"/http10", "HTTP/1.0 200 OK\r\nServer: test\r\n\r\nuntil the end"},
      // No status line: an HTTP/0.9 answer, or no HTTP at all.
      {"/no-status-line", "just some text\r\nand some more\r\n"},
  };
  return replies;
}

class GetFileTest : public ::testing::Test {
 protected:
  void Serve(Connection& c) {
    std::string request = c.ReadHttpRequest();
    server_.Record(request);
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    auto it = Replies().find(path);
    c.Write(it != Replies().end() ? it->second : WithLength("HTTP/1.1 400 Bad\r\n", ""));
  }
  std::string Target() const { return dir_.File("out.bin"); }

  testsupport::TempDir dir_;
  LoopbackServer server_{[this](Connection& c) { Serve(c); }};
};

struct FetchCase {
  const char* path;
  int result;
  std::string saved;
};

TEST_F(GetFileTest, SavesWhatArrivesAndReportsWhetherItIsWhole) {
  const FetchCase cases[] = {
      {"/big", 0, kBig},
      {"/empty", 0, ""},
      {"/chunked", 0, "first-second"},
      {"/moved", 0, "first-second"},
      {"/missing", 1, "no such page"},
      {"/cut", 1, std::string(500, 'c')},
      {"/http10", 0, "until the end"},
  };
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.path);
    testsupport::WriteFile(Target(), "old contents");
    EXPECT_EQ(fetch_kit::GetFile(server_.url(c.path).c_str(), Target().c_str(), 1, nullptr, nullptr),
              c.result);
    std::string saved = testsupport::ReadFile(Target());
    EXPECT_EQ(saved.size(), c.saved.size());
    EXPECT_TRUE(saved == c.saved);
  }
  // Sent as the fixed user agent.
  EXPECT_NE(server_.requests().front().find("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Win32)\r\n"),
            std::string::npos);
}

// Only an HTTP answer is a download. What is saved of an answer without a
// status line differs (Windows' WinINet keeps all but its first line).
TEST_F(GetFileTest, AnAnswerWithoutAStatusLineIsNoDownload) {
  EXPECT_EQ(fetch_kit::GetFile(server_.url("/no-status-line").c_str(), Target().c_str(), 1, nullptr,
                               nullptr),
            1);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(GetFileTest, MissingFolderFailsBeforeTheNetwork) {
  std::string target = dir_.File("no/such/folder/out.bin");
  EXPECT_EQ(fetch_kit::GetFile(server_.url("/big").c_str(), target.c_str(), 1, nullptr, nullptr), 1);
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_FALSE(testsupport::FileExists(target));
}

TEST_F(GetFileTest, NetworkFailureLeavesAnEmptyFile) {
  EXPECT_EQ(fetch_kit::GetFile("http://no-such-host.invalid/", Target().c_str(), 1, nullptr, nullptr), 1);
  EXPECT_TRUE(testsupport::FileExists(Target()));
  EXPECT_EQ(testsupport::ReadFile(Target()), "");
}

TEST_F(GetFileTest, ProxyAndBypassListsCountOnlyForAccessTypeThree) {
  testsupport::TempDir proxy_dir;
  testsupport::Tinyproxy proxy(proxy_dir.path());
  ASSERT_TRUE(proxy.ok()) << "tinyproxy did not start (scripts/bootstrap installs it)";
#ifndef _WIN32  // the platform layer's type 0 follows the environment
  unsetenv("http_proxy");
#endif
  struct Route {
    int access_type;
    const char* bypass;
    bool through_proxy;
  } routes[] = {{3, nullptr, true}, {3, "<local>;127.0.0.1", false}, {1, nullptr, false},
                {0, nullptr, false}};
  for (const Route& route : routes) {
    SCOPED_TRACE(std::to_string(route.access_type) + (route.bypass ? route.bypass : ""));
    ASSERT_EQ(fetch_kit::GetFile(server_.url("/chunked").c_str(), Target().c_str(), route.access_type,
                                 proxy.address().c_str(), route.bypass),
              0);
    EXPECT_EQ(testsupport::ReadFile(Target()), "first-second");
    // tinyproxy announces itself to the server it forwards to.
    EXPECT_EQ(server_.requests().back().find("\r\nVia: ") != std::string::npos, route.through_proxy);
  }
}

TEST_F(GetFileTest, ServerAnswerQueriesPassThrough) {
  HINTERNET session = InternetOpenA("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", server_.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/missing", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));

  uint32_t code = 0;
  uint32_t length = sizeof code;
  EXPECT_EQ(fetch_kit::GetHttpServerAnswer(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                           &code, &length),
            0);
  EXPECT_EQ(code, 404u);
  char text[100];
  length = sizeof text;
  EXPECT_EQ(fetch_kit::GetHttpServerAnswer(request, HTTP_QUERY_STATUS_TEXT, text, &length), 0);
  EXPECT_STREQ(text, "Not Found");
  EXPECT_EQ(length, 9u);
  length = sizeof text;
  EXPECT_EQ(fetch_kit::GetHttpServerAnswer(request, HTTP_QUERY_RAW_HEADERS_CRLF, text, &length), 0);
  EXPECT_EQ(std::string(text, length), "HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\n\r\n");

  length = 5;
  EXPECT_EQ(fetch_kit::GetHttpServerAnswer(request, HTTP_QUERY_STATUS_TEXT, text, &length), 1);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 10u);
  length = sizeof text;
  EXPECT_EQ(fetch_kit::GetHttpServerAnswer(request, HTTP_QUERY_LOCATION, text, &length), 1);
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  InternetCloseHandle(session);
  EXPECT_EQ(fetch_kit::GetHttpServerAnswer(request, HTTP_QUERY_STATUS_TEXT, text, &length), 1);
#ifdef _WIN32
  // wine's WinINet names a handle closed with its parent one of the wrong kind.
  EXPECT_TRUE(GetLastError() == ERROR_INVALID_HANDLE ||
              GetLastError() == ERROR_INTERNET_INCORRECT_HANDLE_TYPE) << GetLastError();
#else
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
#endif
}

// GetFile over https:// verifies the server against the roots the system
// trusts: a server with a certificate from an unknown authority gives 1;
// once that authority is a trusted root, the same download gives 0. Under
// wine, WinINet also wants the certificate's revocation checked, which it
// does not do for these certificates (12057, with a revocation list served
// or not), so there the trusted case is left out.
TEST(GetFileOverHttpsTest, VerifiesTheServer) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  testsupport::ProcessResult made = testsupport::RunProcess({NATIVE_BIN_DIR "/test_pki"});
  ASSERT_EQ(0, made.exit_code) << made.err;
  testsupport::WriteFile("page.txt", "over TLS");
  uint16_t port = testsupport::FreePort();
  // OpenSSL's own test server, serving the files of its folder.
  testsupport::ChildProcess server({"/usr/bin/openssl", "s_server", "-quiet", "-4", "-accept",
                                    std::to_string(port), "-cert", "trusted.pem", "-WWW"});
  ASSERT_TRUE(testsupport::WaitForPort(port)) << "openssl s_server did not start";
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/page.txt";
  const std::string target = dir.File("out.txt");

  EXPECT_EQ(1, fetch_kit::GetFile(url.c_str(), target.c_str(), 1, nullptr, nullptr));
  EXPECT_EQ("", testsupport::ReadFile(target));
#ifndef _WIN32
  testsupport::TrustedRoot trusted(dir.File("ca.pem"));
  ASSERT_TRUE(trusted.ok());
  EXPECT_EQ(0, fetch_kit::GetFile(url.c_str(), target.c_str(), 1, nullptr, nullptr));
  EXPECT_EQ("over TLS", testsupport::ReadFile(target));
#endif
}

}  // namespace
