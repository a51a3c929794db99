#include "fetch_kit/http_fetch.h"

#include <stdio.h>

namespace fetch_kit {
namespace {

// The unit in which the body is read and written.
const DWORD kReadChunk = 200;
// The file's own buffer, so that 200-byte writes do not each reach the system.
const size_t kFileBuffer = 64 * 1024;

const DWORD kGetFileFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY;

// The final answer is a success when it is a 2xx.
bool AnswerIsSuccess(HINTERNET url_handle) {
  DWORD status = 0;
  DWORD length = sizeof status;
  if (!HttpQueryInfoA(url_handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &length, nullptr)) {
    return false;
  }
  return status >= 200 && status < 300;
}

}  // namespace

const char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Win32)";

int GetFile(const char* url, const char* path, int access_type, const char* proxy,
            const char* bypass) {
  if (path == nullptr) return 1;
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return 1;  // before any network activity
  setvbuf(file, nullptr, _IOFBF, kFileBuffer);

  bool named_proxy = access_type == static_cast<int>(INTERNET_OPEN_TYPE_PROXY);
  HINTERNET session = InternetOpenA(kUserAgent, static_cast<DWORD>(access_type),
                                    named_proxy ? proxy : nullptr, named_proxy ? bypass : nullptr, 0);
  HINTERNET url_handle = nullptr;
  if (session != nullptr) {
    url_handle = InternetOpenUrlA(session, url, nullptr, 0, kGetFileFlags, 0);
  }

  int result = 0;
  // An error page is saved like any body, but it is not a success.
  if (url_handle != nullptr && !AnswerIsSuccess(url_handle)) result = 1;
  char chunk[kReadChunk];
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(url_handle, chunk, kReadChunk, &read)) {
      result = 1;
      break;
    }
    if (read == 0) break;  // the whole body is in
    if (fwrite(chunk, 1, read, file) != read) {
      result = 1;
      break;
    }
  }
  if (fclose(file) != 0) result = 1;  // the last bytes could not be written
  if (url_handle != nullptr) InternetCloseHandle(url_handle);
  if (session != nullptr) InternetCloseHandle(session);
  return result;
}

int GetHttpServerAnswer(HINTERNET request, DWORD info_level, void* buffer, DWORD* length) {
  return HttpQueryInfoA(request, info_level, buffer, length, nullptr) ? 0 : 1;
}

}  // namespace fetch_kit
