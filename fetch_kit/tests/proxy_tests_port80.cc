// SetProxySettings and SetSystemProxySettings through a real tinyproxy with
// basic authentication, with a host window that counts its repaints.
// SetProxySettings always asks port 80 of its server, so its cases bind
// 127.0.0.1:80 (CTest keeps them apart with a resource lock).
//
// On Windows the window is a real one and the proxy-credential dialog would
// be real UI, so the cases that answer the dialog run on the platform layer
// only, where the host installs the dialog handler.
#include "fetch_kit/proxy_tests.h"

#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/host_window.h"
#include "winapi/kernel.h"
#include "winapi/user.h"

namespace {

using testsupport::Connection;
using testsupport::LoopbackServer;

// Names the host window opened in SetUp and is passed to every export as its last argument, so the
// repaints the calls cause land in HostWindow.
const char kTitle[] = "Proxy Test Host";
// Reset by Run before each call and read right after it, giving the count of WM_PAINT messages
// that reached the window procedure during that call.
int painted = 0;  // WM_PAINT sent to the host window

// Returns 0 for every message without default handling; the test needs only the count.
LRESULT CALLBACK HostWindow(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_PAINT) ++painted;
  return 0;
}


// The dialog handler the host installs: answers with `answer`, after setting
// the proxy credentials on the request when it retries.
struct Dialog {
  // Reset together with the other fields in SetUp, since dialog is a global shared by every case.
  int shown = 0;
  HWND owner = nullptr;
  DWORD error = 0;
  DWORD flags = 0;
  // Cancel by default, so a case that sets no answer has the dialog turn the credential request
  // down.
  DWORD answer = ERROR_CANCELLED;
} dialog;

#ifndef _WIN32
// Records what the export passed so a test can check the owner window, error and flags; on a retry
// answer it first sets on the request the credentials tinyproxy was started with, so the retried
// request gets through.
DWORD WINAPI ShowDialog(HWND owner, HINTERNET request, DWORD error, DWORD flags, LPVOID*, LPVOID) {
  ++dialog.shown;
  dialog.owner = owner;
  dialog.error = error;
  dialog.flags = flags;
  if (dialog.answer == ERROR_INTERNET_FORCE_RETRY) {
    // The lengths 5 and 6 are the byte counts of the user name and password, without a terminator.
    InternetSetOptionA(request, INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>("alice"), 5);
    InternetSetOptionA(request, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>("s3cret"), 6);
  }
  return dialog.answer;
}
#endif

// Answers by path; "/trickle" keeps sending header lines, a little under
// the receive time-out apart, and never ends its headers.
void Serve(LoopbackServer* server, Connection& c) {
  std::string request = c.ReadHttpRequest();
  // Recorded before any answer, so requests() also holds requests that get no reply or a trickle.
  server->Record(request);
  // Matching with the spaces that surround the path in the request line keeps "/ok" from matching
  // a longer path that starts with it.
  if (request.find(" /ok ") != std::string::npos) {
    c.Write("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  } else if (request.find(" /missing ") != std::string::npos) {
    c.Write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  } else if (request.find(" /trickle ") != std::string::npos) {
    // Write fails once the client has hung up, for instance after its time-out, and the loop ends
    // there rather than writing forever.
    if (!c.Write("HTTP/1.1 200 OK\r\n")) return;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!c.Write("X-More: yes\r\n")) return;
    }
  }
}

struct Outcome {
  int result = 0;
  // Start values the calls are not expected to write, so a test can tell an output left alone; a
  // time-out, for one, leaves status at -7.
  int status = -7;
  std::string text;
  uint32_t length = 0;
  uint32_t error = 99;
  // sent counts WM_PAINT that reached HostWindow during the call; posted counts those still
  // waiting in the window's queue afterwards.
  int sent = 0;
  int posted = 0;
  double seconds = 0;
};

class ProxyTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The proxy is started with the fixture; a proxy that failed to start stops the case before
    // any window exists.
    ASSERT_TRUE(proxy_.ok()) << "tinyproxy did not start (scripts/bootstrap installs it)";
    window_ = winapi::OpenHostWindow(kTitle, &HostWindow);
    ASSERT_NE(window_, nullptr) << "no host window (wine needs a display)";
    dialog = Dialog();
#ifndef _WIN32
    // On the platform layer the exports' proxy-credential dialog goes to ShowDialog; TearDown
    // removes it again, so later tests meet no handler.
    SetInternetErrorDlgHandler(&ShowDialog, nullptr);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    SetInternetErrorDlgHandler(nullptr, nullptr);
#endif
    winapi::CloseHostWindow(window_);
  }

  // Routed through the authenticating tinyproxy, so requests meet its 401 or 407 unless
  // credentials are accepted.
  HINTERNET ProxySession() {
    return InternetOpenA("host", INTERNET_OPEN_TYPE_PROXY, proxy_.address().c_str(), nullptr, 0);
  }
  static HINTERNET DirectSession() {
    return InternetOpenA("host", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  }

  // Runs `call` with fresh outputs and counts the repaints it caused.
  template <typename Call>
  Outcome Run(uint32_t capacity, Call call) {
    Outcome out;
    char text[100];
    // A text the calls would not produce, so a test can see whether the call wrote the buffer.
    strcpy(text, "untouched");
    // The capacity goes in through the length, and the call writes the answer's length back
    // through it.
    out.length = capacity;
    painted = 0;
    auto start = std::chrono::steady_clock::now();
    out.result = call(&out.status, text, &out.length, &out.error);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.text = text;
    out.sent = painted;
    MSG message;
    while (PeekMessageA(&message, window_, 0, 0, PM_REMOVE)) out.posted += message.message == WM_PAINT;
    return out;
  }

  // The exports close the session they are given, so a second close here must fail with
  // ERROR_INVALID_HANDLE.
  static void ExpectClosed(HINTERNET session) {
    EXPECT_FALSE(InternetCloseHandle(session)) << "the call leaves the session open";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }

  testsupport::TempDir dir_;
  testsupport::Tinyproxy proxy_{dir_.path(), "alice", "s3cret"};
  HWND window_ = nullptr;
};

// ------------------------------------------------------------ SetProxySettings

class SetProxySettingsTest : public ProxyTestBase {
 protected:
  void SetUp() override {
    if (!testsupport::PortAvailable(80)) {
      GTEST_SKIP() << "127.0.0.1:80 is taken; SetProxySettings always asks port 80, so these "
                      "cases need it for their server";
    }
    // The port-80 server is made before the base SetUp, so a skipped case never opens the proxy
    // window or installs the dialog handler.
    server_ = std::make_unique<LoopbackServer>([this](Connection& c) { Serve(server_.get(), c); }, 80);
    ASSERT_TRUE(server_->ok()) << "cannot listen on 127.0.0.1:80";
    ProxyTestBase::SetUp();
  }

  Outcome Call(HINTERNET session, const char* server, const std::string& path, const char* user,
               const char* password, int timeout, uint32_t capacity) {
    return Run(capacity, [&](int* status, char* text, uint32_t* length, uint32_t* error) {
      // The path is split into its first character and the rest: "/ok" is passed as "/" and "ok".
      return fetch_kit::SetProxySettings(session, server, path.substr(0, 1).c_str(),
                                         path.substr(1).c_str(), 0xDEADBEEF, user, password, timeout,
                                         status, text, length, error, kTitle);
    });
  }

  std::unique_ptr<LoopbackServer> server_;
};

struct ProxyCase {
  const char* user;
  const char* password;
  const char* path;
  uint32_t capacity;
  int result;
  int status;
  const char* text;
  uint32_t length;
};

TEST_F(SetProxySettingsTest, ReportsTheAnswerThroughTheProxy) {
  // Capacity 3 holds "OK" and its terminator, so the call answers 0; with capacity 2 it answers
  // -1, leaves the text "untouched" and still reports the needed length 2.
  const ProxyCase cases[] = {
      {"alice", "s3cret", "/ok", 3, 0, 200, "OK", 2},
      {"alice", "s3cret", "/ok", 2, -1, 200, "untouched", 2},
      // tinyproxy turns down wrong credentials with 401, missing ones with 407.
      {"alice", "wrong", "/ok", 100, 1, 401, "Unauthorized", 12},
#ifdef _WIN32
      // wine's WinINet sends an empty user name and password as credentials.
      {"", "", "/ok", 100, 1, 401, "Unauthorized", 12},
#else
      {"", "", "/ok", 100, 1, 407, "Proxy Authentication Required", 29},
#endif
      {"alice", "s3cret", "/missing", 100, 1, 404, "Not Found", 9},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password + " " + c.path + " capacity " +
                 std::to_string(c.capacity));
    HINTERNET session = ProxySession();
    Outcome out = Call(session, "127.0.0.1", c.path, c.user, c.password, 5, c.capacity);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.length, c.length);
    EXPECT_EQ(out.error, 0u);
    // For SetProxySettings every repaint is both sent and posted, so the two counts must match.
    EXPECT_GE(out.sent, 1);
    EXPECT_EQ(out.posted, out.sent);
    ExpectClosed(session);
  }
  // None of these answers reaches the dialog handler, wrong or missing credentials included.
  EXPECT_EQ(dialog.shown, 0);

  // What reached the server, through the proxy.
  const std::string first = server_->requests().front();
  // rfind from 0 checks for a prefix; "HTTP/1." leaves the minor version open.
  EXPECT_EQ(first.rfind("GET /ok HTTP/1.", 0), 0u) << first;
  EXPECT_NE(first.find("\r\nVia: "), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nUser-Agent: host\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                       "application/vnd.ms-powerpoint, application/vnd.ms-excel, "
                       "application/msword, application/x-plover, application/x-download, "
                       "text/plain, */*\r\n"),
            std::string::npos)
      << first;
}

// With a 1-second time-out the call ends on the third tick, about two seconds in, with one repaint
// sent and one posted per tick; status and text stay as Run set them.
TEST_F(SetProxySettingsTest, TimesOutOnTheTicksWithRepaintsSentAndPosted) {
  HINTERNET session = DirectSession();
  Outcome out = Call(session, "127.0.0.1", "/trickle", "", "", 1, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, ERROR_INTERNET_TIMEOUT);
  EXPECT_GT(out.seconds, 1.9);
  EXPECT_LT(out.seconds, 3.5);
  EXPECT_EQ(out.sent, 3);
  EXPECT_EQ(out.posted, 3);
  EXPECT_EQ(out.status, -7);
  EXPECT_EQ(out.text, "untouched");
  ExpectClosed(session);
}

TEST_F(SetProxySettingsTest, FailuresBeforeTheAnswer) {
  HINTERNET session = DirectSession();
  Outcome out = Call(session, "no-such-host.invalid", "/ok", "", "", 5, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, ERROR_INTERNET_NAME_NOT_RESOLVED);
  ExpectClosed(session);

  // An object path over 999 characters is refused before the network.
  session = DirectSession();
  out = Call(session, "127.0.0.1", "/" + std::string(999, 'p'), "", "", 5, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, 0u);
  // No connection reached the server, and the refusal leaves the error output at 0.
  EXPECT_EQ(server_->connections(), 0);
  ExpectClosed(session);

  // A session that is no session.
  out = Call(nullptr, "127.0.0.1", "/ok", "", "", 5, 100);
  // No session was opened, so there is nothing for ExpectClosed to check.
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, ERROR_INVALID_HANDLE);
}

// ------------------------------------------------------ SetSystemProxySettings

class SetSystemProxySettingsTest : public ProxyTestBase {
 protected:
  Outcome Call(HINTERNET session, const std::string& host, const char* path, int timeout,
               uint32_t capacity) {
    return Run(capacity, [&](int* status, char* text, uint32_t* length, uint32_t* error) {
      return fetch_kit::SetSystemProxySettings(session, host.c_str(), "/", path, 0, timeout, status,
                                               text, length, error, kTitle);
    });
  }
  // The host carries the server's port, so this fixture's server can take any free port, unlike
  // SetProxySettings with its fixed port 80.
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  LoopbackServer server_{[this](Connection& c) { Serve(&server_, c); }};
};

#ifndef _WIN32  // the dialog is the host's handler here, real UI on Windows
TEST_F(SetSystemProxySettingsTest, RetriesAfterTheDialogSetsCredentials) {
  dialog.answer = ERROR_INTERNET_FORCE_RETRY;
  HINTERNET session = ProxySession();
  Outcome out = Call(session, Host(), "ok", 5, 100);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.text, "OK");
  EXPECT_EQ(out.length, 2u);
  EXPECT_EQ(out.error, 0u);
  EXPECT_EQ(dialog.shown, 1);
  // The dialog is owned by the desktop window, not by the host window whose title was passed.
  EXPECT_EQ(dialog.owner, GetDesktopWindow());
  EXPECT_EQ(dialog.error, ERROR_INTERNET_INCORRECT_PASSWORD);
  EXPECT_EQ(dialog.flags, 7u);
  EXPECT_GE(out.sent, 2);  // a wait of its own for each attempt
  // Unlike SetProxySettings, these waits only send repaints and post none.
  EXPECT_EQ(out.posted, 0);
  // Exactly one request reached the server: the first attempt, without credentials, was stopped at
  // the proxy.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].rfind("GET /ok HTTP/1.", 0), 0u);
  ExpectClosed(session);
}

TEST_F(SetSystemProxySettingsTest, CancelledDialogKeepsThe407) {
  dialog.answer = ERROR_CANCELLED;
  HINTERNET session = ProxySession();
  Outcome out = Call(session, Host(), "ok", 5, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.status, 407);
  EXPECT_EQ(out.text, "Proxy Authentication Required");
  EXPECT_EQ(out.error, 0u);
  EXPECT_EQ(dialog.shown, 1);
  // With the dialog cancelled, no request got past the proxy.
  EXPECT_TRUE(server_.requests().empty());
  ExpectClosed(session);
}
#endif

TEST_F(SetSystemProxySettingsTest, FailuresAndTheTimeOut) {
  HINTERNET session = DirectSession();
  Outcome out = Call(session, "no-such-host.invalid", "ok", 5, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, ERROR_INTERNET_NAME_NOT_RESOLVED);
  ExpectClosed(session);

  session = DirectSession();
  // A 404 answer is reported with its status and no error, as a result of 1.
  out = Call(session, Host(), "missing", 5, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.error, 0u);
  ExpectClosed(session);

  // T = 0 ends on the second tick, about a second in; repaints only sent.
  session = DirectSession();
  out = Call(session, Host(), "trickle", 0, 100);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.error, ERROR_INTERNET_TIMEOUT);
  EXPECT_GT(out.seconds, 0.9);
  EXPECT_LT(out.seconds, 2.5);
  EXPECT_EQ(out.sent, 2);
  EXPECT_EQ(out.posted, 0);
  ExpectClosed(session);
  EXPECT_EQ(dialog.shown, 0);
}

}  // namespace
