// One HTTP exchange over libcurl's multi interface, driven by the calling
// thread the way WinINet's blocking calls behave.
#include "winapi/wininet_transfer.h"

#include <curl/curl.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/secret.h"
#include "winapi/kernel.h"
#include "winapi/thread_cancel.h"
#include "winapi/wininet.h"

namespace winapi_internal {
namespace {

// How long one wait for the network may last before the caller's flags
// (handle closed, thread asked to end) are looked at again.
const int kPollSliceMs = 50;
// libcurl's receive buffer; a larger one costs fewer system calls.
const long kReceiveBufferBytes = 64 * 1024;
// Body bytes held for the reader before the transfer pauses. One
// curl_multi_perform() reads the socket for as long as it has data, so on a
// fast link an unbounded buffer grows by megabytes at a time. libcurl hands
// the body on in pieces of at most CURL_MAX_WRITE_SIZE, so the buffer never
// holds more than the sum of the two.
const size_t kHeldBodyBytes = kReceiveBufferBytes;
const size_t kBufferCapacity = kHeldBodyBytes + CURL_MAX_WRITE_SIZE;

uint64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DWORD MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // an HTTP/0.9 answer or worse
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

int StatusCodeOf(const std::string& status_line) {
  size_t space = status_line.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(status_line.c_str() + space + 1);
}

}  // namespace

TransferSettings::~TransferSettings() {
  base::WipeString(proxy_password);
  base::WipeString(server_password);
}

Transfer::Transfer(const std::atomic<bool>* closed) : closed_(closed) {}

Transfer::~Transfer() {
  CURL* easy = static_cast<CURL*>(easy_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (multi != nullptr) curl_multi_cleanup(multi);
  curl_slist_free_all(header_list_);
}

// Sets libcurl options and remembers the first one refused, so that a
// libcurl lacking one (too old, or built without it) fails the transfer
// instead of running without it.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <typename T>
  void operator()(CURLoption option, T value) {
    CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK && refused_ == CURLE_OK) {
      refused_ = code;
      refused_option_ = option;
    }
  }

  // 0, or the WinINet error for the first refusal, which is also reported on
  // the standard error stream: it means a libcurl this layer cannot use.
  DWORD Result() const {
    if (refused_ == CURLE_OK) return 0;
    fprintf(stderr, "winapi: libcurl refused option %d: %s\n", static_cast<int>(refused_option_),
            curl_easy_strerror(refused_));
    return refused_ == CURLE_OUT_OF_MEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                           : ERROR_INTERNET_INTERNAL_ERROR;
  }

 private:
  CURL* easy_;
  CURLcode refused_ = CURLE_OK;
  CURLoption refused_option_ = CURLOPT_URL;
};

DWORD Transfer::Start(const TransferSettings& s) {
  GlobalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  CURL* easy = static_cast<CURL*>(easy_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  OptionSetter set(easy);

  set(CURLOPT_URL, s.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // https:// servers are verified (libcurl's default) against the roots
  // this system trusts: its CA store, or where SSL_CERT_FILE and
  // SSL_CERT_DIR point instead, as for every program built on OpenSSL.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    set(CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    set(CURLOPT_CAPATH, dir);
  }
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  // A tunnel's "200 Connection established" is not the answer.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!s.user_agent.empty()) set(CURLOPT_USERAGENT, s.user_agent.c_str());

  follow_redirects_ = s.follow_redirects;
  set(CURLOPT_FOLLOWLOCATION, s.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, 30L);

  if (s.connect_timeout_ms != 0 && s.connect_timeout_ms != INFINITE) {
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout_ms));
  }
  send_timeout_ms_ = s.send_timeout_ms == INFINITE ? 0 : s.send_timeout_ms;
  receive_timeout_ms_ = s.receive_timeout_ms == INFINITE ? 0 : s.receive_timeout_ms;

  if (s.proxy.has_value()) {
    set(CURLOPT_PROXY, s.proxy->c_str());
    set(CURLOPT_NOPROXY, "");
  }
  // An empty user name sends no credentials at all, so the proxy can ask.
  if (!s.proxy_user.empty()) {
    has_proxy_credentials_ = true;
    set(CURLOPT_PROXYUSERNAME, s.proxy_user.c_str());
    set(CURLOPT_PROXYPASSWORD, s.proxy_password.c_str());
    set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }
  if (!s.server_user.empty()) {
    has_server_credentials_ = true;
    set(CURLOPT_USERNAME, s.server_user.c_str());
    set(CURLOPT_PASSWORD, s.server_password.c_str());
    set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  }

  for (const std::string& line : s.headers) {
    curl_slist* grown = curl_slist_append(header_list_, line.c_str());
    if (grown == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    header_list_ = grown;
  }
  if (header_list_ != nullptr) set(CURLOPT_HTTPHEADER, header_list_);

  if (s.verb == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (s.verb == "GET" && s.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    if (!s.body.empty() || s.verb == "POST") {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
      set(CURLOPT_COPYPOSTFIELDS, s.body.c_str());
      body_size_ = s.body.size();
    }
    if (s.verb != "POST") set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
  }
  if (DWORD refused = set.Result()) return refused;

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
  buffer_.reserve(kBufferCapacity);
  last_activity_ms_ = NowMs();
  Drive(Goal::kHeaders);
  if (!headers_in_) return error_ != 0 ? error_ : ERROR_HTTP_INVALID_SERVER_RESPONSE;
  return 0;
}

DWORD Transfer::ReadSlow(void* buffer, DWORD size, DWORD* read) {
  *read = 0;
  if (size == 0) return 0;
  buffer_.clear();
  position_ = 0;
  // The time-outs bound a wait within one call: the time the caller spent
  // between two reads, while the transfer was paused or not driven at all,
  // is not the network's.
  last_activity_ms_ = NowMs();
  if (paused_) {
    // Resumes receiving; a piece that libcurl held comes first, through OnBody.
    paused_ = false;
    if (curl_easy_pause(static_cast<CURL*>(easy_), CURLPAUSE_CONT) != CURLE_OK) {
      Finish(ERROR_INTERNET_INTERNAL_ERROR);
    }
  }
  if (!done_ && position_ == buffer_.size()) Drive(Goal::kData);
  if (position_ < buffer_.size()) {
    *read = CopyOut(buffer, size);
    return 0;
  }
  return error_;  // 0 at the end of a whole body
}

bool Transfer::Reached(Goal goal) const {
  if (done_) return true;
  return goal == Goal::kHeaders ? headers_in_ : position_ < buffer_.size();
}

void Transfer::Finish(DWORD error) {
  done_ = true;
  if (error_ == 0) error_ = error;
  if (error_ == 0 && !headers_.empty()) headers_in_ = true;
}

DWORD Transfer::Drive(Goal goal) {
  CURL* easy = static_cast<CURL*>(easy_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  while (!Reached(goal)) {
    if ((closed_ != nullptr && closed_->load()) || TerminationRequested()) {
      Finish(ERROR_INTERNET_OPERATION_CANCELLED);
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      Finish(ERROR_INTERNET_INTERNAL_ERROR);
      break;
    }
    if (running == 0) {
      CURLcode result = CURLE_OK;
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      Finish(MapCurlError(result));
      break;
    }
    if (Reached(goal)) break;

    // From the connection on, the send time-out bounds a stall while the
    // body goes out, then the receive time-out a stall while the answer
    // comes in; each restarts with every byte that moves.
    uint64_t now = NowMs();
    curl_off_t connected_us = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us);
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent > sent_) {
      sent_ = sent;
      last_activity_ms_ = now;
    }
    DWORD limit_ms = static_cast<uint64_t>(sent_) < body_size_ ? send_timeout_ms_ : receive_timeout_ms_;
    if (connected_us == 0) {
      last_activity_ms_ = now;
    } else if (limit_ms != 0 && now - last_activity_ms_ >= limit_ms) {
      Finish(ERROR_INTERNET_TIMEOUT);
      break;
    }
    int wait_ms = kPollSliceMs;
    if (limit_ms != 0 && connected_us != 0) {
      uint64_t left = limit_ms - (now - last_activity_ms_);
      wait_ms = static_cast<int>(std::min<uint64_t>(left, kPollSliceMs));
    }
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
  return error_;
}

// True when libcurl will not go on from this response to another one: not an
// interim answer, not a redirect it follows, not an authentication challenge
// it answers with credentials it holds.
bool Transfer::BlockIsFinal() const {
  if (headers_.empty()) return false;
  int code = StatusCodeOf(headers_.front());
  if (code < 200) return false;
  if (follow_redirects_ && (code == 300 || code == 301 || code == 302 || code == 303 ||
                            code == 307 || code == 308)) {
    for (const std::string& line : headers_) {
      if (StartsWithNoCase(line, "location:")) return false;
    }
  }
  if (code == 407 && has_proxy_credentials_) return false;
  if (code == 401 && has_server_credentials_) return false;
  return true;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self_pointer) {
  auto* self = static_cast<Transfer*>(self_pointer);
  size_t total = size * count;
  self->last_activity_ms_ = NowMs();
  std::string line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (StartsWithNoCase(line, "HTTP/")) {
    self->headers_.clear();
    self->headers_.push_back(std::move(line));
  } else if (line.empty()) {
    if (self->BlockIsFinal()) self->headers_in_ = true;
  } else if ((line[0] == ' ' || line[0] == '\t') && !self->headers_.empty()) {
    self->headers_.back() += line;  // a folded continuation
  } else if (!self->headers_.empty()) {
    self->headers_.push_back(std::move(line));
  }
  return total;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self_pointer) {
  auto* self = static_cast<Transfer*>(self_pointer);
  size_t total = size * count;
  self->last_activity_ms_ = NowMs();
  // Body bytes come only with the final answer: libcurl skips the bodies of
  // the responses it goes on from.
  self->headers_in_ = true;
  if (self->position_ == self->buffer_.size()) {
    self->buffer_.clear();
    self->position_ = 0;
  }
  size_t unread = self->buffer_.size() - self->position_;
  if (unread >= kHeldBodyBytes || unread + total > kBufferCapacity) {
    // libcurl keeps this piece, a copy of it, until ReadSlow() resumes.
    self->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  self->buffer_.append(data, total);
  if (unread + total >= kHeldBodyBytes && !self->paused_) {
    // Full: libcurl reads no more from the socket until ReadSlow() resumes,
    // so that the next block stays in the socket rather than in a copy.
    self->paused_ = true;
    curl_easy_pause(static_cast<CURL*>(self->easy_), CURLPAUSE_RECV);
  }
  return total;
}

}  // namespace winapi_internal
