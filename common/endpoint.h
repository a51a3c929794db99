// Settings read from WebServices.ini in the current directory.
#ifndef COMMON_ENDPOINT_H_
#define COMMON_ENDPOINT_H_

#include <cstddef>
#include <vector>

#include "common/runtime_settings.h"

namespace common {

inline constexpr char kSettingsFile[] = "./WebServices.ini";
inline constexpr size_t kEndpointSize = 256;

// The keys of one section of the settings file, read in one go (one call
// reads its section once, not once a key). Each value is what
// GetPrivateProfileStringA would give for the key at that moment.
class SettingsSection {
 public:
  explicit SettingsSection(const char* section);

  // Copies the value of `key` into `buffer` as GetPrivateProfileStringA
  // does with an empty default: cut to size - 1 characters, terminated.
  // Returns the characters copied.
  size_t Copy(const char* key, char* buffer, size_t size) const;

 private:
  const char* section_;
  // "key=value" lines, each ended by a NUL; empty when the section did not
  // fit the buffer, and each key is then read from the file on its own.
  std::vector<char> lines_;
};

// Reads key "address" of `section` into `endpoint`; the compiled-in
// `default_url` when the key or the file is absent or the value is empty.
// At most 255 characters are kept.
void LookupEndpoint(const SettingsSection& section, const char* default_url,
                    char (&endpoint)[kEndpointSize]);

// `settings` with the bounds that `section` sets: "maxReplyBytes" (1 to
// 1 GiB) and "maxCallSeconds" (1 to 1800). A value that is absent, empty or
// not a whole number in range keeps the compiled-in one. And "cafile": a PEM
// file of roots that https:// calls trust besides the platform's.
ClientSettings WithConfiguredLimits(const SettingsSection& section, ClientSettings settings);

}  // namespace common

#endif  // COMMON_ENDPOINT_H_
