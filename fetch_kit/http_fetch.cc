#include "fetch_kit/http_fetch.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/user_agent.h"
#include "winapi/kernel.h"

namespace fetch_kit {
namespace {

// The unit in which the body is read and written.
const DWORD kReadChunk = 200;
// Reads land straight in a batch of this size, which goes to the file in one
// write: a 200-byte write each would cost a stream lock and a copy apiece.
const size_t kWriteBatch = 256 * 1024;

const DWORD kGetFileFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY;

// True when the answer has header fields after its status line. Windows'
// WinINet takes an answer without a status line (HTTP/0.9, or no HTTP at
// all) for "HTTP/1.0 200 OK" with no header field, its first line used up as
// the status line; every HTTP/1.x answer of a real server has header fields
// (an origin server must send Date).
bool HasHeaderFields(HINTERNET url_handle) {
  DWORD length = 0;
  if (HttpQueryInfoA(url_handle, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  std::vector<char> raw(length + 1);
  length = static_cast<DWORD>(raw.size());
  if (!HttpQueryInfoA(url_handle, HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &length, nullptr)) {
    return false;
  }
  std::string headers(raw.data(), length);
  size_t status_line_end = headers.find("\r\n");
  if (status_line_end == std::string::npos) return false;
  std::string fields = headers.substr(status_line_end + 2);  // and the blank line
  return !fields.empty() && fields != "\r\n";
}

// The final answer is a success when it is a 2xx HTTP answer.
bool AnswerIsSuccess(HINTERNET url_handle) {
  DWORD status = 0;
  DWORD length = sizeof status;
  if (!HttpQueryInfoA(url_handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &length, nullptr)) {
    return false;
  }
  return status >= 200 && status < 300 && HasHeaderFields(url_handle);
}

// The body length the answer declares, or -1 when it declares none (a
// chunked body ends with its terminator instead).
int64_t DeclaredLength(HINTERNET url_handle) {
  char text[32];
  DWORD length = sizeof text;
  if (!HttpQueryInfoA(url_handle, HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr)) return -1;
  char* end = nullptr;
  unsigned long long value = strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value > INT64_MAX) return -1;
  return static_cast<int64_t>(value);
}

}  // namespace

int GetFile(const char* url, const char* path, int access_type, const char* proxy,
            const char* bypass) {
  if (path == nullptr) return 1;
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return 1;  // before any network activity
  setvbuf(file, nullptr, _IONBF, 0);  // the batch below is the buffer

  bool named_proxy = access_type == static_cast<int>(INTERNET_OPEN_TYPE_PROXY);
  HINTERNET session = InternetOpenA(base::kUserAgent, static_cast<DWORD>(access_type),
                                    named_proxy ? proxy : nullptr, named_proxy ? bypass : nullptr, 0);
  HINTERNET url_handle = nullptr;
  if (session != nullptr) {
    url_handle = InternetOpenUrlA(session, url, nullptr, 0, kGetFileFlags, 0);
  }

  int result = 0;
  // An error page is saved like any body, but it is not a success.
  if (url_handle != nullptr && !AnswerIsSuccess(url_handle)) result = 1;
  // Windows' WinINet ends a body cut short like a whole one; only the
  // count tells them apart.
  int64_t declared = url_handle != nullptr ? DeclaredLength(url_handle) : -1;
  int64_t received = 0;
  std::vector<char> batch(kWriteBatch);
  size_t pending = 0;
  auto flush = [&] {
    bool written = fwrite(batch.data(), 1, pending, file) == pending;
    pending = 0;
    return written;
  };
  for (;;) {
    if (batch.size() - pending < kReadChunk && !flush()) {
      result = 1;
      break;
    }
    DWORD read = 0;
    if (!InternetReadFile(url_handle, batch.data() + pending, kReadChunk, &read)) {
      result = 1;
      flush();  // what arrived before the failure stays in the file
      break;
    }
    if (read == 0) {  // the whole body is in
      if (!flush() || (declared >= 0 && received != declared)) result = 1;
      break;
    }
    pending += read;
    received += read;
  }
  if (fclose(file) != 0) result = 1;  // the last bytes could not be written
  if (url_handle != nullptr) InternetCloseHandle(url_handle);
  if (session != nullptr) InternetCloseHandle(session);
  return result;
}

int GetHttpServerAnswer(HINTERNET request, DWORD info_level, void* buffer, uint32_t* length) {
  // The caller's length is 32 bits wide; Windows' DWORD is too, but of
  // another C++ type, so it goes through a DWORD of our own.
  DWORD size = length != nullptr ? *length : 0;
  bool ok = HttpQueryInfoA(request, info_level, buffer, length != nullptr ? &size : nullptr,
                           nullptr);
  if (length != nullptr) *length = size;
  return ok ? 0 : 1;
}

}  // namespace fetch_kit
