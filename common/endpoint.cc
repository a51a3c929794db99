/*
 * Reads one section of WebServices.ini into memory once and answers each key lookup from that
 * copy, or from the file key by key when the section is too big for the buffer. LookupEndpoint and
 * WithConfiguredLimits take a SettingsSection built by the caller, so one call reads its section
 * once.
 */
#include "common/endpoint.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/string_util.h"
#include "winapi/profile.h"

namespace common {

namespace {

// Room for every key a client reads, and more; a section that needs more
// (GetPrivateProfileSectionA then returns size - 2) is read key by key.
constexpr size_t kSectionBytes = 4096;

// Reads `key` as a whole decimal number within [low, high].
bool ReadNumber(const SettingsSection& section, const char* key, unsigned long low,
                unsigned long high, unsigned long* value) {
  char text[32];
  section.Copy(key, text, sizeof text);
  // Only a leading digit is accepted, so a sign, a space or an empty value fails here before
  // strtoull could skip or accept it.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text, &end, 10);
  // The whole text must be the number: "30s" stops at 's' and fails, and "0" fails for both keys
  // since their low bound is 1.
  if (errno != 0 || *end != '\0' || number < low || number > high) return false;
  *value = static_cast<unsigned long>(number);
  return true;
}

}  // namespace

SettingsSection::SettingsSection(const char* section) : section_(section), lines_(kSectionBytes) {
  DWORD n = GetPrivateProfileSectionA(section, lines_.data(), kSectionBytes, kSettingsFile);
  // A truncated read returns size - 2, so n of 4094 or more may mean a cut-off section; lines_ is
  // then emptied and Copy reads each key from the file.
  if (n + 2 >= kSectionBytes) lines_.clear();
}

size_t SettingsSection::Copy(const char* key, char* buffer, size_t size) const {
  if (size == 0) return 0;
  if (lines_.empty()) {
    return GetPrivateProfileStringA(section_, key, "", buffer, static_cast<DWORD>(size),
                                    kSettingsFile);
  }
  const size_t key_length = std::strlen(key);
  for (const char* line = lines_.data(); *line != '\0'; line += std::strlen(line) + 1) {
    const char* equals = std::strchr(line, '=');
    // Keys match case-insensitively and only on their whole length; the first matching line wins,
    // and lines without '=' are skipped.
    if (equals == nullptr || static_cast<size_t>(equals - line) != key_length ||
        strncasecmp(line, key, key_length) != 0) {
      continue;
    }
    std::string_view value = base::Unquoted(equals + 1);
    size_t length = std::min(value.size(), size - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return length;
  }
  buffer[0] = '\0';
  return 0;
}

void LookupEndpoint(const SettingsSection& section, const char* default_url,
                    char (&endpoint)[kEndpointSize]) {
  if (section.Copy("address", endpoint, kEndpointSize) == 0) {
    // An empty value, or nothing readable: use the default.
    endpoint[0] = '\0';
    std::strncat(endpoint, default_url, kEndpointSize - 1);
  }
}

ClientSettings WithConfiguredLimits(const SettingsSection& section, ClientSettings settings) {
  unsigned long value = 0;
  if (ReadNumber(section, "maxReplyBytes", 1, 1UL << 30, &value)) {
    settings.max_reply_bytes = value;
  }
  if (ReadNumber(section, "maxCallSeconds", 1, 1800, &value)) {
    settings.max_call_seconds = static_cast<int>(value);
  }
  // Unlike the two numbers, ca_file is overwritten even when the key is absent, and is then left
  // empty.
  section.Copy("cafile", settings.ca_file, sizeof settings.ca_file);
  return settings;
}

}  // namespace common
