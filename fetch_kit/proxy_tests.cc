#include "fetch_kit/proxy_tests.h"

#include <string.h>

#include <string>

#include "base/secret.h"
#include "fetch_kit/request_worker.h"
#include "winapi/kernel.h"
#include "winapi/user.h"

namespace fetch_kit {
namespace {

const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
const INTERNET_PORT kServerPort = INTERNET_DEFAULT_HTTP_PORT;
// The object path and the URL live in 1,000-byte buffers.
const size_t kMaxPathLength = 999;
const DWORD kStatusTextCapacity = 2000;

const char* kAcceptTypes[] = {"image/gif",
                              "image/x-xbitmap",
                              "image/jpeg",
                              "image/pjpeg",
                              "application/vnd.ms-powerpoint",
                              "application/vnd.ms-excel",
                              "application/msword",
                              "application/x-plover",
                              "application/x-download",
                              "text/plain",
                              "*/*",
                              nullptr};

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// A copy of a credential that is wiped before its memory is released.
class SecretCopy {
 public:
  explicit SecretCopy(const char* text) : text_(Text(text)) {}
  ~SecretCopy() { base::WipeString(text_); }
  SecretCopy(const SecretCopy&) = delete;
  SecretCopy& operator=(const SecretCopy&) = delete;

  char* data() { return &text_[0]; }
  DWORD length() const { return static_cast<DWORD>(text_.size()); }

 private:
  std::string text_;
};

void SetTimeouts(HINTERNET session, int timeout_seconds) {
  // With no session the platform would take these as process-wide defaults
  // and change every later download; there is nothing of ours to set.
  if (session == nullptr) return;
  DWORD milliseconds = static_cast<DWORD>(timeout_seconds) * 1000u;
  // Failures of these settings change nothing about the test.
  InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &milliseconds, sizeof milliseconds);
  InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &milliseconds, sizeof milliseconds);
}

enum class Answer { kFailed, kDoesNotFit, kDelivered };

// Reads the status code and text of `request` into the caller's arguments.
// kFailed sets *error; kDoesNotFit leaves the text and its length alone.
Answer ReportAnswer(HINTERNET request, DWORD capacity, int* status_code, char* status_text,
                    uint32_t* status_text_length, uint32_t* error, DWORD* code) {
  DWORD length = sizeof *code;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, code, &length,
                      nullptr)) {
    *error = GetLastError();
    return Answer::kFailed;
  }
  *status_code = static_cast<int>(*code);
  char text[kStatusTextCapacity];
  length = kStatusTextCapacity;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_TEXT, text, &length, nullptr)) {
    *error = GetLastError();
    return Answer::kFailed;
  }
  if (capacity <= length) return Answer::kDoesNotFit;
  memcpy(status_text, text, length + 1);
  *status_text_length = length;
  return Answer::kDelivered;
}

int Finish(HINTERNET session, int result) {
  // Handles opened on the session go with it.
  if (session != nullptr) InternetCloseHandle(session);
  return result;
}

// How the wait for the worker and its call ended: false, with *error set,
// when the test failed there; otherwise true, with *result 1 when the host
// window could not be read meanwhile and 0 when it could.
bool CallCompleted(WaitOutcome outcome, DWORD call_error, uint32_t* error, int* result) {
  if (outcome == WaitOutcome::kTimedOut) {
    *error = ERROR_INTERNET_TIMEOUT;
    return false;
  }
  if (call_error != 0) {
    *error = call_error;
    return false;
  }
  *result = outcome == WaitOutcome::kUnreadable ? 1 : 0;
  return true;
}

}  // namespace

int SetProxySettings(HINTERNET session, const char* server, const char* path_first,
                     const char* path_second, DWORD /*unused*/, const char* proxy_user,
                     const char* proxy_password, int timeout_seconds, int* status_code,
                     char* status_text, uint32_t* status_text_length, uint32_t* error,
                     const char* window_title) {
  *error = 0;
  HWND window = FindWindowA(nullptr, window_title);
  std::string object_path = Text(path_first) + Text(path_second);
  if (object_path.size() > kMaxPathLength) return Finish(session, 1);
  SecretCopy user(proxy_user);
  SecretCopy password(proxy_password);

  SetTimeouts(session, timeout_seconds);
  HINTERNET connection = InternetConnectA(session, server, kServerPort, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, kRequestFlags, 0);
  if (connection == nullptr) {
    *error = GetLastError();
    return Finish(session, 1);
  }
  InternetSetOptionA(connection, INTERNET_OPTION_PROXY_USERNAME, user.data(), user.length());
  InternetSetOptionA(connection, INTERNET_OPTION_PROXY_PASSWORD, password.data(), password.length());
  HINTERNET request = HttpOpenRequestA(connection, "GET", object_path.c_str(), nullptr, nullptr,
                                       kAcceptTypes, kRequestFlags, 0);
  if (request == nullptr) {
    *error = GetLastError();
    return Finish(session, 1);
  }

  SendRequestJob& job = TheSendRequestJob();
  job.request = request;
  job.headers = nullptr;
  job.body = nullptr;
  if (StartSendRequestWorker(&job) != 0) return Finish(session, 1);
  WaitOutcome outcome = WaitForWorker(timeout_seconds, window, true);
  StopWorker(request);  // the request goes with the session in any case

  int result = 0;
  if (!CallCompleted(outcome, job.error, error, &result)) return Finish(session, 1);
  DWORD code = 0;
  switch (ReportAnswer(request, *status_text_length, status_code, status_text, status_text_length,
                       error, &code)) {
    case Answer::kFailed:
      return Finish(session, 1);
    case Answer::kDoesNotFit:
      return Finish(session, -1);
    case Answer::kDelivered:
      if (code != HTTP_STATUS_OK) result = 1;
      return Finish(session, result);
  }
  return Finish(session, 1);
}

int SetSystemProxySettings(HINTERNET session, const char* host, const char* path_first,
                           const char* path_second, DWORD /*unused*/, int timeout_seconds,
                           int* status_code, char* status_text, uint32_t* status_text_length,
                           uint32_t* error, const char* window_title) {
  *error = 0;
  HWND window = FindWindowA(nullptr, window_title);
  std::string url = "http://" + Text(host) + Text(path_first) + Text(path_second);
  if (url.size() > kMaxPathLength) return Finish(session, 1);
  // A retry stores a text length in the caller's capacity argument; the
  // capacity compared stays the one passed in.
  const DWORD capacity = *status_text_length;

  SetTimeouts(session, timeout_seconds);
  OpenUrlJob& job = TheOpenUrlJob();
  auto start_worker = [&] {
    job.session = session;
    job.url = url.c_str();
    job.flags = kRequestFlags;
    job.context = 0;
    return StartOpenUrlWorker(&job) == 0;
  };
  if (!start_worker()) return Finish(session, 1);

  int result = 0;
  for (;;) {
    WaitOutcome outcome = WaitForWorker(timeout_seconds, window, false);
    if (StopWorker(session).call_handle_closed) session = nullptr;  // closed to end the call
    int attempt_result = 0;
    if (!CallCompleted(outcome, job.error, error, &attempt_result)) return Finish(session, 1);
    if (attempt_result != 0) result = 1;
    DWORD code = 0;
    Answer answer = ReportAnswer(job.url_handle, capacity, status_code, status_text,
                                 status_text_length, error, &code);
    if (answer == Answer::kFailed) return Finish(session, 1);
    if (answer == Answer::kDoesNotFit) return Finish(session, -1);
    if (code == HTTP_STATUS_OK) return Finish(session, result);
    if (code != HTTP_STATUS_PROXY_AUTH_REQ) return Finish(session, 1);

    DWORD choice = InternetErrorDlg(GetDesktopWindow(), job.url_handle,
                                    ERROR_INTERNET_INCORRECT_PASSWORD,
                                    FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                        FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                        FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                    nullptr);
    if (choice != ERROR_INTERNET_FORCE_RETRY) return Finish(session, 1);
    if (!start_worker()) return Finish(session, 1);
  }
}

}  // namespace fetch_kit
