// Proxy tests: one HTTP request through the host's session on the request
// worker, with the session's time-outs and proxy credentials set, reporting
// the server's status code and status text. Both close the host's session
// on every path.
#ifndef FETCH_KIT_PROXY_TESTS_H_
#define FETCH_KIT_PROXY_TESTS_H_

#include <stdint.h>

#include "winapi/wininet.h"

namespace fetch_kit {

// GET of `path_first` + `path_second` from port 80 of `server`, with the
// given proxy user name and password. Returns 0 for a 200 whose status text
// was delivered, -1 when the text does not fit `status_text`, else 1.
int SetProxySettings(HINTERNET session, const char* server, const char* path_first,
                     const char* path_second, DWORD unused, const char* proxy_user,
                     const char* proxy_password, int timeout_seconds, int* status_code,
                     char* status_text, uint32_t* status_text_length, uint32_t* error,
                     const char* window_title);

// Opens "http://" + `host` + `path_first` + `path_second`; a 407 answer shows
// the proxy-authentication dialog and the URL is opened again as long as
// the dialog answers retry. Results as SetProxySettings.
int SetSystemProxySettings(HINTERNET session, const char* host, const char* path_first,
                           const char* path_second, DWORD unused, int timeout_seconds,
                           int* status_code, char* status_text, uint32_t* status_text_length,
                           uint32_t* error, const char* window_title);

}  // namespace fetch_kit

#endif  // FETCH_KIT_PROXY_TESTS_H_
