// Inside the layer only: the URL, proxy and header rules of the WinINet
// subset, apart from any handle.
#ifndef WINAPI_WININET_HTTP_H_
#define WINAPI_WININET_HTTP_H_

#include <optional>
#include <string>
#include <vector>

#include "winapi/wininet.h"

namespace winapi_internal {

// The proxy for a URL of `scheme` on `host` as the access type says: unset
// for the environment's variables, empty for none. `proxy_list` holds
// "host:port" for every scheme or "http=host:port" for one; a host that
// `bypass_list` names ('*' wildcards, "<local>" for dotless names) goes
// direct.
std::optional<std::string> ProxyFor(DWORD access_type, const std::string& proxy_list,
                                    const std::string& bypass_list, const std::string& scheme,
                                    const std::string& host);

// The lines of a header block; a length of (DWORD)-1 means zero-terminated.
std::vector<std::string> HeaderLines(LPCSTR headers, DWORD length);

struct ParsedUrl {
  std::string scheme;
  std::string host;
};

// 0 and the URL's scheme and host, or a WinINet error number.
DWORD ParseUrl(const char* url, ParsedUrl* parsed);

// The URL a request of `object_name` on `host`:`port` is sent to.
std::string RequestUrl(const std::string& host, INTERNET_PORT port, DWORD flags,
                       const std::string& object_name);

// The value a query level asks for from a response's header lines, status
// line first; or a WinINet error number.
DWORD QueryValue(const std::vector<std::string>& lines, DWORD level, const char* custom_name,
                 LPDWORD index, std::string* value);

}  // namespace winapi_internal

#endif  // WINAPI_WININET_HTTP_H_
