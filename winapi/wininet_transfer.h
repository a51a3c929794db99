// Inside the layer only: one HTTP exchange over a libcurl multi handle, driven
// by the caller's thread. Start() returns once the final response's headers
// are in; Read() then hands out the body from a small buffer and drives the
// transfer again only when that buffer is empty. The buffer never holds much
// more than libcurl's receive buffer: once it is full the transfer pauses,
// and the reader's next empty buffer resumes it.
#ifndef WINAPI_WININET_TRANSFER_H_
#define WINAPI_WININET_TRANSFER_H_

#include <string.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "winapi/types.h"

struct curl_slist;

namespace winapi_internal {

struct TransferSettings {
  std::string url;
  std::string verb = "GET";
  std::vector<std::string> headers;  // whole header lines, without CRLF
  std::string body;
  std::string user_agent;
  // Unset: the environment's proxy variables; empty: no proxy; otherwise
  // the proxy's URL.
  std::optional<std::string> proxy;
  std::string proxy_user;
  std::string proxy_password;
  std::string server_user;
  std::string server_password;
  bool follow_redirects = true;
  DWORD connect_timeout_ms = 0;  // 0: unbounded
  DWORD send_timeout_ms = 0;     // 0: unbounded; bounds a send that stalls
  DWORD receive_timeout_ms = 0;  // 0: unbounded; bounds a receive that stalls

  ~TransferSettings();
};

class Transfer {
 public:
  // `closed` is the handle's flag; once it is set a blocked call gives up.
  explicit Transfer(const std::atomic<bool>* closed);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // 0 once the final headers are in, otherwise a WinINet error number. An
  // option that libcurl refuses fails the start: the exchange never runs
  // without something the settings ask for.
  DWORD Start(const TransferSettings& settings);

  // 0 with *read > 0 for body bytes, 0 with *read == 0 at the end of a whole
  // body, otherwise a WinINet error number.
  DWORD Read(void* buffer, DWORD size, DWORD* read) {
    if (position_ < buffer_.size()) {
      *read = CopyOut(buffer, size);
      return 0;
    }
    return ReadSlow(buffer, size, read);
  }

  // The final response's header lines, status line first; empty until then.
  const std::vector<std::string>& header_lines() const { return headers_; }
  bool headers_in() const { return headers_in_; }

 private:
  enum class Goal { kHeaders, kData };

  DWORD CopyOut(void* buffer, DWORD size) {
    size_t n = std::min<size_t>(size, buffer_.size() - position_);
    memcpy(buffer, buffer_.data() + position_, n);
    position_ += n;
    return static_cast<DWORD>(n);
  }
  DWORD ReadSlow(void* buffer, DWORD size, DWORD* read);
  DWORD Drive(Goal goal);
  bool Reached(Goal goal) const;
  void Finish(DWORD error);
  bool BlockIsFinal() const;

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  const std::atomic<bool>* closed_;
  void* easy_ = nullptr;   // CURL*
  void* multi_ = nullptr;  // CURLM*
  struct curl_slist* header_list_ = nullptr;

  bool follow_redirects_ = true;
  bool has_proxy_credentials_ = false;
  bool has_server_credentials_ = false;
  DWORD send_timeout_ms_ = 0;
  DWORD receive_timeout_ms_ = 0;
  uint64_t body_size_ = 0;
  int64_t sent_ = 0;  // body bytes handed to the connection so far
  uint64_t last_activity_ms_ = 0;

  std::vector<std::string> headers_;
  bool headers_in_ = false;
  bool done_ = false;
  bool paused_ = false;  // the buffer is full; libcurl reads no more until resumed
  DWORD error_ = 0;

  std::string buffer_;
  size_t position_ = 0;
};

}  // namespace winapi_internal

#endif  // WINAPI_WININET_TRANSFER_H_
