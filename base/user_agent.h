// The user agent every library sends: FetchKit's downloads and the service
// clients' SOAP calls present themselves alike.
#ifndef BASE_USER_AGENT_H_
#define BASE_USER_AGENT_H_

namespace base {

inline constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Win32)";

}  // namespace base

#endif  // BASE_USER_AGENT_H_
