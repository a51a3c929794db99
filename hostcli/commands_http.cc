// Subcommands of FetchKit's HTTP part: GetFile, and those that hand FetchKit
// a WinINet handle of the host's own: GetHttpServerAnswer and the two proxy
// tests. The host opens the session (and, for a query, the request) through
// the platform layer (the system's WinINet on Windows), owns the window the
// proxy tests repaint, and on Linux answers the proxy-credential dialog; on
// Windows the system shows its own.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "base/secret.h"
#include "hostcli/exports.h"
#include "hostcli/host.h"
#include "hostcli/progress.h"
#include "winapi/host_window.h"
#include "winapi/kernel.h"
#include "winapi/user.h"
#include "winapi/wininet.h"

namespace hostcli {
namespace {

// User agent string the host's session is opened with.
const char kAgent[] = "hostcli";
#ifndef _WIN32
// Dialog answers given before AnswerDialog cancels instead.
constexpr int kMaxDialogRetries = 3;
#endif

struct Named {
  const char* name;
  DWORD value;
};

// Callers pass a count of 4, so the table must keep exactly four entries.
const Named kAccessTypes[] = {{"preconfig", INTERNET_OPEN_TYPE_PRECONFIG},
                              {"direct", INTERNET_OPEN_TYPE_DIRECT},
                              {"proxy", INTERNET_OPEN_TYPE_PROXY},
                              {"preconfig-no-autoproxy",
                               INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY}};

const Named kQueryLevels[] = {
    {"status-code", HTTP_QUERY_STATUS_CODE},
    {"status-text", HTTP_QUERY_STATUS_TEXT},
    {"version", HTTP_QUERY_VERSION},
    {"content-type", HTTP_QUERY_CONTENT_TYPE},
    {"content-length", HTTP_QUERY_CONTENT_LENGTH},
    {"date", HTTP_QUERY_DATE},
    {"last-modified", HTTP_QUERY_LAST_MODIFIED},
    {"server", HTTP_QUERY_SERVER},
    {"location", HTTP_QUERY_LOCATION},
    {"proxy-authenticate", HTTP_QUERY_PROXY_AUTHENTICATE},
    {"raw-headers", HTTP_QUERY_RAW_HEADERS},
    {"raw-headers-crlf", HTTP_QUERY_RAW_HEADERS_CRLF},
};

// Tries the names first, then a decimal number from 0 to UINT32_MAX: "content-type" gives
// HTTP_QUERY_CONTENT_TYPE, "19" gives 19, "-1" fails. On failure *value is left unchanged.
bool Lookup(const Named* table, size_t count, const std::string& text, DWORD* value) {
  for (size_t i = 0; i < count; ++i) {
    if (text == table[i].name) {
      *value = table[i].value;
      return true;
    }
  }
  int64_t number;
  if (ParseInteger(text, &number) && number >= 0 && number <= UINT32_MAX) {
    *value = static_cast<DWORD>(number);
    return true;
  }
  return false;
}

// Comma-separated names for help and error text, for example "preconfig, direct, proxy,
// preconfig-no-autoproxy".
std::string Names(const Named* table, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(table[i].name);
  return out;
}

// Options shared by get-file, http-answer and both proxy tests; CheckSession validates them.
std::vector<Option> SessionOptions() {
  return {Str("proxy", "HOST:PORT", "the session's proxy (access type proxy)"),
          Str("bypass", "LIST", "the session's proxy bypass list"),
          Str("access", "TYPE",
              "session access type: " + Names(kAccessTypes, 4) +
                  " (default: proxy with --proxy, else direct)")};
}

// Only --access needs checking here; an empty message accepts the arguments.
std::string CheckSession(const Args& a) {
  DWORD value;
  if (a.Has("access") && !Lookup(kAccessTypes, 4, a.Get("access"), &value)) {
    return "--access: '" + a.Get("access") + "' is not one of " + Names(kAccessTypes, 4);
  }
  return "";
}

// The session the host hands over, as a host application opens it.
HINTERNET OpenSession(const Args& a) {
  // Defaults to proxy access when --proxy is given, else direct; a valid --access overrides.
  DWORD access = a.Has("proxy") ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT;
  if (a.Has("access")) Lookup(kAccessTypes, 4, a.Get("access"), &access);
  // Proxy and bypass strings go to InternetOpenA only for proxy access; every other type gets null
  // for both.
  bool named = access == INTERNET_OPEN_TYPE_PROXY;
  HINTERNET session = InternetOpenA(kAgent, access, named ? a.Get("proxy").c_str() : nullptr,
                                    named ? a.Get("bypass").c_str() : nullptr, 0);
  // The error is printed here; callers then return false without calling the export.
  if (session == nullptr) {
    DWORD error = GetLastError();
    std::cout << "InternetOpenA failed: " << error << " " << WinInetErrorName(error) << "\n";
  }
  return session;
}

void PrintError(const std::string& label, DWORD error) {
  std::string name = WinInetErrorName(error);
  // The name is appended in parentheses only when WinInetErrorName knows the code.
  PrintField(label, std::to_string(error) + (name.empty() ? "" : " (" + name + ")"));
}

// --- the window the proxy tests repaint, and the credential dialog ---------

struct WindowCounts {
  int handled = 0;  // WM_PAINT reaching the handler, sent or dispatched
};
// File-level so HostWindowProc, which gets no pointer to a window object, can reach it; each
// HostWindow resets it.
WindowCounts window_counts;

// Counts WM_PAINT and returns 0 for every message.
LRESULT CALLBACK HostWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_PAINT) ++window_counts.handled;
  return 0;
}

// Drains the messages posted to the window while the call ran.
int DrainPosted(HWND window) {
  int posted = 0;
  MSG msg;
  // PM_REMOVE takes messages off the queue without dispatching them, so posted paints counted here
  // never reach HostWindowProc and the two counts stay apart.
  while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) ++posted;
  }
  return posted;
}

#ifndef _WIN32
struct DialogAnswer {
  std::string user;
  std::string password;
  // How many times the dialog handler has been called.
  int shown = 0;
};

// Plays the user at the proxy-credential dialog: enters the given user name
// and password and confirms; gives up after a few tries, as a user would
// when the proxy keeps refusing.
DWORD WINAPI AnswerDialog(HWND, HINTERNET request, DWORD, DWORD, LPVOID*, LPVOID user) {
  auto* answer = static_cast<DialogAnswer*>(user);
  // The count rises before the test, so with a limit of 3 the first three calls set credentials
  // and ask for a retry and the fourth cancels.
  if (++answer->shown > kMaxDialogRetries) return ERROR_CANCELLED;
  // The credentials go on the request handle the dialog was raised for, before the retry.
  InternetSetOptionA(request, INTERNET_OPTION_PROXY_USERNAME, answer->user.data(),
                     static_cast<DWORD>(answer->user.size()));
  InternetSetOptionA(request, INTERNET_OPTION_PROXY_PASSWORD, answer->password.data(),
                     static_cast<DWORD>(answer->password.size()));
  return ERROR_INTERNET_FORCE_RETRY;
}
#endif

// Opens the host window on construction and closes it on destruction, if it opened.
class HostWindow {
 public:
  explicit HostWindow(const std::string& title)
      : window_(winapi::OpenHostWindow(title.c_str(), HostWindowProc)) {
    // Resetting here keeps each command's report to the paints of its own window.
    window_counts = WindowCounts();
  }
  ~HostWindow() {
    if (window_) winapi::CloseHostWindow(window_);
  }
  void Report() {
    // A window that failed to open reports zero posted paints.
    int posted = window_ ? DrainPosted(window_) : 0;
    PrintField("window repaints", std::to_string(window_counts.handled) + " sent, " +
                                      std::to_string(posted) + " posted");
  }

 private:
  HWND window_;
};

// Appends timeout, buffer capacity and window title, then the session options, to the command's
// own options.
std::vector<Option> ProxyTestOptions(std::vector<Option> own) {
  own.push_back(Int("timeout", "seconds to wait for the answer", 10, 0, 3600));
  own.push_back(Int("capacity", "capacity of the status text buffer in bytes", 256, 0, 1 << 20));
  own.push_back(Str("window", "TITLE", "title of the host window repainted while waiting",
                    "hostcli"));
  for (Option& o : SessionOptions()) own.push_back(o);
  return own;
}

void PrintAnswer(int result, int status_code, const GuardedBuffer& text, uint32_t length,
                 uint32_t error) {
  // INT_MIN is the sentinel set before the call, shown as "(not written)".
  PrintField("status code",
             status_code == INT_MIN ? std::string("(not written)") : std::to_string(status_code));
  PrintText("status text", const_cast<GuardedBuffer&>(text).data(), text.capacity());
  // A result of -1 marks the length as unchanged from its preset capacity.
  PrintField("text length", std::to_string(length) + (result == -1 ? " (unchanged)" : ""));
  PrintError("error code", error);
}

// --- subcommands ------------------------------------------------------------

bool RunGetFile(Host& host, const Args& a) {
  auto call = host.Export<GetFileFn>("FetchKit", "GetFile");
  // Same default as OpenSession: proxy with --proxy, else direct, overridden by a valid --access.
  DWORD access_type = a.Has("proxy") ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT;
  if (a.Has("access")) Lookup(kAccessTypes, 4, a.Get("access"), &access_type);
  const std::string& out = a.Get("out");
  int result;
  {
    // The watcher polls the output file's size while the call runs; the block ends it before
    // results print.
    ProgressWatcher progress(host.show_progress, "downloading " + out,
                             [&out] { return FileSize(out); });
    // The export takes the access type as an int.
    result = call(a.Get("url").c_str(), out.c_str(), static_cast<int>(access_type),
                  a.Get("proxy").c_str(), a.Get("bypass").c_str());
  }
  PrintResult("GetFile", result, FetchResultName(result));
  PrintField("access type", access_type);
  PrintField("file", out + " (" + std::to_string(FileSize(out)) + " bytes)");
  return result == 0;
}

bool RunProxyTest(Host& host, const Args& a) {
  auto call = host.Export<SetProxySettingsFn>("FetchKit", "SetProxySettings");
  // The session is opened first; if that fails the command stops before creating a window or
  // calling the export.
  HINTERNET session = OpenSession(a);
  if (session == nullptr) return false;
  // The same title is passed to the call as its last argument.
  HostWindow window(a.Get("window"));
  // Sentinels set before the call: INT_MIN for the status code, UINT32_MAX for the error, and the
  // length preset to the buffer's capacity.
  int status_code = INT_MIN;
  GuardedBuffer text(a.GetInt("capacity"));
  uint32_t length = static_cast<uint32_t>(text.capacity());
  uint32_t error = UINT32_MAX;
  // The session is the library's from here on: it closes it.
  int result = call(session, a.Get("server").c_str(), a.Get("path").c_str(),
                    a.Get("path2").c_str(), 0, a.Get("user").c_str(),
                    a.Get("password").c_str(), static_cast<int>(a.GetInt("timeout")),
                    &status_code, text.data(), &length, &error, a.Get("window").c_str());
  PrintResult("SetProxySettings", result, FetchResultName(result));
  PrintAnswer(result, status_code, text, length, error);
  // Reported after the call so paints posted while it ran are drained and counted.
  window.Report();
  if (!text.Intact()) return ReportOverrun("SetProxySettings", "status text");
  return result == 0;
}

bool RunSystemProxyTest(Host& host, const Args& a) {
  auto call = host.Export<SetSystemProxySettingsFn>("FetchKit", "SetSystemProxySettings");
  HINTERNET session = OpenSession(a);
  if (session == nullptr) return false;
  HostWindow window(a.Get("window"));
#ifndef _WIN32
  DialogAnswer answer{a.Get("dialog-user"), a.Get("dialog-password")};
  // The handler is installed only when a dialog user or password is given; otherwise none is set,
  // which the report calls cancelled.
  bool answering = a.Has("dialog-user") || a.Has("dialog-password");
  // The handler receives a pointer to the local answer, so it must be removed before answer goes
  // out of scope.
  SetInternetErrorDlgHandler(answering ? AnswerDialog : nullptr, &answer);
#endif
  int status_code = INT_MIN;
  GuardedBuffer text(a.GetInt("capacity"));
  uint32_t length = static_cast<uint32_t>(text.capacity());
  uint32_t error = UINT32_MAX;
  int result = call(session, a.Get("host").c_str(), a.Get("path").c_str(),
                    a.Get("path2").c_str(), 0, static_cast<int>(a.GetInt("timeout")),
                    &status_code, text.data(), &length, &error, a.Get("window").c_str());
  PrintResult("SetSystemProxySettings", result, FetchResultName(result));
  PrintAnswer(result, status_code, text, length, error);
#ifndef _WIN32
  // Removed here, while answer is still alive.
  SetInternetErrorDlgHandler(nullptr, nullptr);
  // Wipe the credentials the dialog handed over.
  base::WipeString(answer.password);
  PrintField("credential dialog",
             answering ? "answered " + std::to_string(answer.shown) + " time(s)"
                       : std::string("no handler (cancelled)"));
#endif
  window.Report();
  if (!text.Intact()) return ReportOverrun("SetSystemProxySettings", "status text");
  return result == 0;
}

bool RunHttpAnswer(Host& host, const Args& a) {
  auto call = host.Export<GetHttpServerAnswerFn>("FetchKit", "GetHttpServerAnswer");
  // Stays 0 only if Lookup fails, which the command's checker has already ruled out.
  DWORD level = 0;
  Lookup(kQueryLevels, sizeof kQueryLevels / sizeof kQueryLevels[0], a.Get("query"), &level);
  // The number flag is ORed into whichever level was chosen.
  if (a.GetFlag("number")) level |= HTTP_QUERY_FLAG_NUMBER;
  HINTERNET session = OpenSession(a);
  if (session == nullptr) return false;
  // The request the host has sent: a URL opened on its session.
  HINTERNET request = InternetOpenUrlA(session, a.Get("url").c_str(), nullptr, 0,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  // Without a request the export is not called, and the session is closed before returning false.
  if (request == nullptr) {
    DWORD error = GetLastError();
    std::cout << "InternetOpenUrlA failed; GetHttpServerAnswer not called\n";
    PrintError("error", error);
    InternetCloseHandle(session);
    return false;
  }
  GuardedBuffer buffer(a.GetInt("capacity"));
  // Preset to the buffer's capacity before the call.
  uint32_t length = static_cast<uint32_t>(buffer.capacity());
  // Cleared so a nonzero error read after the call was set during it.
  SetLastError(0);
  int result = call(request, level, buffer.data(), &length);
  DWORD error = GetLastError();
  // The session is closed before anything is printed.
  InternetCloseHandle(session);
  PrintResult("GetHttpServerAnswer", result, FetchResultName(result));
  // Shows the level as eight hex digits: level 19 prints 0x00000013.
  PrintField("level", "0x" + [&] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(level));
    return std::string(hex);
  }());
  PrintField("length", static_cast<int64_t>(length));
  if (result == 0) {
    // A 4-byte answer under --number is read as an unsigned 32-bit number in host byte order;
    // memcpy avoids any alignment need on the buffer.
    if (a.GetFlag("number") && length == 4) {
      uint32_t number;
      std::memcpy(&number, buffer.data(), 4);
      PrintField("answer", static_cast<int64_t>(number));
    } else {
      // A length beyond the capacity is clamped: 2000 with a capacity of 1024 shows 1024 bytes.
      size_t shown = length < buffer.capacity() ? length : buffer.capacity();
      PrintField("answer", Quote(std::string(buffer.data(), shown)));
    }
  }
  PrintError("last error", error);
  // Checked after printing so the answer is shown even when the guard was broken.
  if (!buffer.Intact()) return ReportOverrun("GetHttpServerAnswer", "answer");
  return result == 0;
}

}  // namespace

void AddHttpCommands(std::vector<Command>* commands) {
  // get-file takes url and out plus the shared session options.
  std::vector<Option> get_file_options = {RequiredStr("url", "URL", "what to download"),
                                          RequiredStr("out", "PATH", "file to write")};
  for (Option& o : SessionOptions()) get_file_options.push_back(o);
  commands->push_back(Command{
      "get-file", "FetchKit", "GetFile", "Download a URL into a file.", get_file_options,
      [](const Args& a, ChainState*) -> std::string {
        // Empty url and out are rejected before --access is checked.
        if (a.Get("url").empty()) return "--url: empty";
        if (a.Get("out").empty()) return "--out: empty path";
        return CheckSession(a);
      },
      RunGetFile});
  std::vector<Option> answer_options = {
      RequiredStr("url", "URL", "URL the host opens before asking"),
      Str("query", "LEVEL",
          "what to ask: " + Names(kQueryLevels, sizeof kQueryLevels / sizeof kQueryLevels[0]) +
              ", or a number",
          "status-code"),
      Flag("number", "ask for the answer as a 32-bit number"),
      Int("capacity", "capacity of the answer buffer in bytes", 1024, 0, 1 << 20)};
  for (Option& o : SessionOptions()) answer_options.push_back(o);
  commands->push_back(Command{
      "http-answer", "FetchKit", "GetHttpServerAnswer",
      "Open a URL on a session of the host's and ask for a piece of the answer.",
      answer_options,
      [](const Args& a, ChainState*) -> std::string {
        // The query is validated here, so RunHttpAnswer can ignore Lookup's result.
        DWORD level;
        if (!Lookup(kQueryLevels, sizeof kQueryLevels / sizeof kQueryLevels[0], a.Get("query"),
                    &level)) {
          return "--query: '" + a.Get("query") + "' is not a known level or a number";
        }
        return CheckSession(a);
      },
      RunHttpAnswer});
  // Registered with the shared proxy-test options after its own; path defaults to /.
  commands->push_back(Command{
      "proxy-test", "FetchKit", "SetProxySettings",
      "Test a GET to a server on port 80 through the session's proxy, with credentials.",
      ProxyTestOptions({RequiredStr("server", "HOST", "server host name"),
                        Str("path", "PATH", "object path, first part", "/"),
                        Str("path2", "PATH", "object path, second part"),
                        Str("user", "NAME", "proxy user name"),
                        Str("password", "TEXT", "proxy password")}),
      [](const Args& a, ChainState*) { return CheckSession(a); }, RunProxyTest});
  // The dialog options exist only off Windows, where the host answers the credential dialog
  // itself.
  commands->push_back(Command{
      "system-proxy-test", "FetchKit", "SetSystemProxySettings",
#ifdef _WIN32
      "Test opening http://HOST/PATH through the session; the system asks for the proxy's "
      "credentials.",
#else
      "Test opening http://HOST/PATH through the session; answer the proxy's credential "
      "dialog.",
#endif
      ProxyTestOptions({RequiredStr("host", "HOST", "host (and :port) after http://"),
                        Str("path", "PATH", "path, first part", "/"),
                        Str("path2", "PATH", "path, second part"),
#ifndef _WIN32
                        Str("dialog-user", "NAME",
                            "user name the host enters when the proxy asks (407)"),
                        Str("dialog-password", "TEXT", "password entered with it")
#endif
                        }),
      [](const Args& a, ChainState*) { return CheckSession(a); }, RunSystemProxyTest});
}

}  // namespace hostcli
