// Settings read from WebServices.ini in the current directory.
#ifndef COMMON_ENDPOINT_H_
#define COMMON_ENDPOINT_H_

#include <cstddef>

#include "common/runtime_settings.h"

namespace common {

inline constexpr char kSettingsFile[] = "./WebServices.ini";
inline constexpr size_t kEndpointSize = 256;

// Reads key "address" of `section` into `endpoint`; the compiled-in
// `default_url` when the key or the file is absent or the value is empty.
// At most 255 characters are kept.
void LookupEndpoint(const char* section, const char* default_url, char (&endpoint)[kEndpointSize]);

// `settings` with the bounds that `section` sets: "maxReplyBytes" (1 to
// 1 GiB) and "maxCallSeconds" (1 to 1800). A value that is absent, empty or
// not a whole number in range keeps the compiled-in one. And "cafile": a PEM
// file of roots that https:// calls trust besides the platform's.
ClientSettings WithConfiguredLimits(const char* section, ClientSettings settings);

}  // namespace common

#endif  // COMMON_ENDPOINT_H_
