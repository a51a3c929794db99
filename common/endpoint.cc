#include "common/endpoint.h"

#include <cerrno>
#include <cstdlib>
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

namespace {

// Reads `key` of `section` as a whole decimal number within [low, high].
bool ReadNumber(const char* section, const char* key, unsigned long low, unsigned long high,
                unsigned long* value) {
  char text[32];
  GetPrivateProfileStringA(section, key, "", text, sizeof text, kSettingsFile);
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || number < low || number > high) return false;
  *value = static_cast<unsigned long>(number);
  return true;
}

}  // namespace

ClientSettings WithConfiguredLimits(const char* section, ClientSettings settings) {
  unsigned long value = 0;
  if (ReadNumber(section, "maxReplyBytes", 1, 1UL << 30, &value)) {
    settings.max_reply_bytes = value;
  }
  if (ReadNumber(section, "maxCallSeconds", 1, 1800, &value)) {
    settings.max_call_seconds = static_cast<int>(value);
  }
  GetPrivateProfileStringA(section, "cafile", "", settings.ca_file, sizeof settings.ca_file,
                           kSettingsFile);
  return settings;
}

}  // namespace common
