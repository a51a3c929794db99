#include "common/endpoint.h"

#include <cstring>

#include "winapi/profile.h"

namespace common {

void LookupEndpoint(const char* section, const char* default_url, char (&endpoint)[kEndpointSize]) {
  DWORD n = GetPrivateProfileStringA(section, "address", default_url, endpoint, kEndpointSize,
                                     kSettingsFile);
  if (n == 0) {
    // An empty value, or nothing readable: the buffer is empty, use the default.
    endpoint[0] = '\0';
    std::strncat(endpoint, default_url, kEndpointSize - 1);
  }
}

}  // namespace common
