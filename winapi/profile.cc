// GetPrivateProfileStringA over a small INI reader of our own.
#include "winapi/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_util.h"
#include "winapi/kernel.h"

namespace {

using base::Trim;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool SameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Entry {
  std::string key;
  std::string value;  // as the file has it, quotes and all
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
};

// A settings file is a few hundred bytes; what lies beyond this is not read.
constexpr size_t kMaxFileBytes = 1 << 20;

// Reads the first kMaxFileBytes of a regular file, and what fstat() said of
// it before the read. Anything else (a folder, a device such as /dev/zero, a
// pipe) counts as no file.
bool ReadSettingsFile(const char* path, std::string* data, struct stat* info) {
  // O_NONBLOCK: opening a pipe must not wait for a writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat& st = *info;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  char chunk[4096];
  while (data->size() < kMaxFileBytes) {
    size_t wanted = std::min(sizeof chunk, kMaxFileBytes - data->size());
    ssize_t n = read(fd, chunk, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data->append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Lines before the first section header belong to no section and are
// ignored. A UTF-8 byte-order mark (as Notepad writes) is not part of the
// first line.
std::vector<Section> Parse(const std::string& data) {
  std::vector<Section> sections;
  size_t at = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string line = Trim(data.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) close = line.size();
      sections.push_back(Section{Trim(line.substr(1, close - 1)), {}});
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos || sections.empty()) continue;
    sections.back().entries.push_back(
        Entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))});
  }
  return sections;
}

using Sections = std::vector<Section>;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The settings file read last, kept parsed so that a caller reading several
// keys per operation does not open and parse it for each. A file is known
// unchanged when stat() shows the same file, size and times. Times alone can
// miss a rewrite made within the file system's timestamp granularity, so a
// copy is trusted only when the file's last change (ctime, which no caller
// can set back) was at least kSettledSeconds older than the read: any later
// write then carries a newer ctime. A file still being edited is read anew
// each time, as if there were no copy.
constexpr time_t kSettledSeconds = 1;

struct CachedFile {
  std::string path;
  struct stat info {};
  std::shared_ptr<const Sections> sections;
};

std::mutex cache_mutex;
CachedFile cache;  // guarded by cache_mutex

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// The parsed file, or null when there is no regular file to read.
std::shared_ptr<const Sections> LoadSettings(const char* path) {
  struct stat now_info;
  if (stat(path, &now_info) != 0 || !S_ISREG(now_info.st_mode)) return nullptr;
  {
    std::lock_guard<std::mutex> lock(cache_mutex);
    if (cache.sections != nullptr && cache.path == path && SameFile(cache.info, now_info)) {
      return cache.sections;
    }
  }
  struct timespec read_at;
  clock_gettime(CLOCK_REALTIME, &read_at);
  std::string data;
  struct stat info;
  if (!ReadSettingsFile(path, &data, &info)) return nullptr;
  auto sections = std::make_shared<const Sections>(Parse(data));
  bool settled = info.st_ctim.tv_sec + kSettledSeconds < read_at.tv_sec ||
                 (info.st_ctim.tv_sec + kSettledSeconds == read_at.tv_sec &&
                  info.st_ctim.tv_nsec < read_at.tv_nsec);
  if (settled) {
    std::lock_guard<std::mutex> lock(cache_mutex);
    cache.path = path;
    cache.info = info;
    cache.sections = sections;
  }
  return sections;
}

DWORD CopyValue(std::string_view value, LPSTR buffer, DWORD size) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// Writes names each with its NUL and a final NUL. A list that does not fit
// is cut as Windows documents it: the name that overflows is truncated and
// followed by two NULs (the buffer's last two characters), and the return
// is size - 2.
DWORD CopyNames(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  size_t used = 0;
  for (const std::string& name : names) {
    if (used + name.size() + 2 > size) {
      size_t n = used < size - 2 ? size - 2 - used : 0;
      std::memcpy(buffer + used, name.data(), n);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + used, name.c_str(), name.size() + 1);
    used += name.size() + 1;
  }
  buffer[used] = '\0';
  if (used == 0 && size > 1) buffer[1] = '\0';
  return static_cast<DWORD>(used);
}

// The first section named `name`, or null.
const Section* FindSection(const Sections& sections, const char* name) {
  for (const Section& s : sections) {
    if (SameName(s.name, name)) return &s;
  }
  return nullptr;
}

}  // namespace

extern "C" DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size,
                                                  LPCSTR file_name) {
  if (buffer == nullptr || size == 0) return 0;
  std::shared_ptr<const Sections> parsed = file_name ? LoadSettings(file_name) : nullptr;
  SetLastError(parsed == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
  const Section* found = parsed && section ? FindSection(*parsed, section) : nullptr;
  std::vector<std::string> lines;
  if (found != nullptr) {
    for (const Entry& e : found->entries) lines.push_back(e.key + "=" + e.value);
  }
  return CopyNames(lines, buffer, size);
}

extern "C" DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                                                 LPSTR buffer, DWORD size, LPCSTR file_name) {
  if (buffer == nullptr || size == 0) return 0;
  std::string fallback = default_value ? default_value : "";
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.pop_back();

  std::shared_ptr<const Sections> parsed = file_name ? LoadSettings(file_name) : nullptr;
  if (parsed == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (section == nullptr || key == nullptr) return CopyNames({}, buffer, size);
    return CopyValue(fallback, buffer, size);
  }
  SetLastError(ERROR_SUCCESS);
  const Sections& sections = *parsed;

  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Section& s : sections) names.push_back(s.name);
    return CopyNames(names, buffer, size);
  }
  // A section name that appears again later: only its first section is read.
  const Section* found = FindSection(sections, section);
  if (found != nullptr && key == nullptr) {
    std::vector<std::string> names;
    for (const Entry& e : found->entries) names.push_back(e.key);
    return CopyNames(names, buffer, size);
  }
  if (found != nullptr) {
    for (const Entry& e : found->entries) {
      if (SameName(e.key, key)) return CopyValue(base::Unquoted(e.value), buffer, size);
    }
  }
  if (key == nullptr) return CopyNames({}, buffer, size);
  return CopyValue(fallback, buffer, size);
}
