// Plain HTTP access: one URL into one file, and header queries passed through.
#ifndef FETCH_KIT_HTTP_FETCH_H_
#define FETCH_KIT_HTTP_FETCH_H_

#include <stdint.h>

#include "winapi/wininet.h"

namespace fetch_kit {

// Downloads `url` into the file at `path`, created or truncated. Returns 0
// only when the whole body of a final 2xx answer was written; otherwise 1,
// with whatever arrived before the failure left in the file. The proxy and
// bypass lists count only for access type 3.
int GetFile(const char* url, const char* path, int access_type, const char* proxy,
            const char* bypass);

// HttpQueryInfoA on the caller's request: 0 when it succeeds, 1 when not;
// buffer, length and last error as WinINet leaves them.
int GetHttpServerAnswer(HINTERNET request, DWORD info_level, void* buffer, uint32_t* length);

}  // namespace fetch_kit

#endif  // FETCH_KIT_HTTP_FETCH_H_
