// The unpacker on Windows.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "unzip/platform.h"

namespace unzip {

namespace {

char Fold(char c, bool fold_case) {
  return fold_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
}

// A bracket expression at `p` (just after '['): whether `c` is in it, and
// where the expression ends (null when it does not, and '[' is literal).
const char* MatchBracket(const char* p, char c, bool fold_case, bool* matched) {
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool in = false;
  const char* start = p;
  while (*p != '\0' && (*p != ']' || p == start)) {
    char low = Fold(*p, fold_case), high = low;
    if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
      high = Fold(p[2], fold_case);
      p += 2;
    }
    if (low <= c && c <= high) in = true;
    ++p;
  }
  if (*p != ']') return nullptr;
  *matched = in != negated;
  return p + 1;
}

}  // namespace

bool MatchesPattern(const char* pattern, const char* name, bool fold_case) {
  // Iterative matching with one backtrack point, the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    char c = Fold(*name, fold_case);
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
      continue;
    }
    bool matched = false;
    const char* next = nullptr;
    if (*pattern == '?') {
      matched = true;
      next = pattern + 1;
    } else if (*pattern == '[' && (next = MatchBracket(pattern + 1, c, fold_case, &matched))) {
    } else if (*pattern != '\0') {
      const char* literal = pattern;
      if (*literal == '\\' && literal[1] != '\0') ++literal;
      matched = Fold(*literal, fold_case) == c;
      next = literal + 1;
    }
    if (matched) {
      pattern = next;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string FullFolderPath(const char* folder) {
  DWORD size = GetFullPathNameA(folder, 0, nullptr, nullptr);
  if (size == 0) {
    errno = ENOENT;
    return "";
  }
  std::vector<char> full(size);
  DWORD length = GetFullPathNameA(folder, size, full.data(), nullptr);
  DWORD attributes = length > 0 && length < size ? GetFileAttributesA(full.data())
                                                 : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOENT;
    return "";
  }
  std::string path(full.data(), length);
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

const char* SystemSeparators() { return "/\\"; }

const char* SystemComponentProblem(const std::string& component) {
  // "name:stream" writes to an alternate data stream of "name".
  if (component.find(':') != std::string::npos) return "name names a data stream";
  // libarchive would store these as '_', so "a?b" would replace "a_b".
  for (unsigned char c : component) {
    if (c < 0x20 || std::strchr("<>|\"?*", c) != nullptr) {
      return "name holds a character Windows cannot store";
    }
  }
  // Windows drops trailing dots and spaces, so "a." would replace "a".
  char last = component.back();
  if (last == '.' || last == ' ') return "name ends in a dot or space";
  // Device names, with or without an extension: opening "nul.txt" opens NUL.
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == device) return "name of a device";
  }
  // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits of the
  // ANSI code page (0xB9, 0xB2, 0xB3 are 1, 2, 3), which Windows maps to
  // devices as well.
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
    unsigned char digit = static_cast<unsigned char>(stem[3]);
    if ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) {
      return "name of a device";
    }
  }
  return nullptr;
}

// A link needs a privilege on Windows and the host never relies on one, so
// link entries are refused rather than checked.
bool SystemMakesLinks() { return false; }

bool MoveOver(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

// libarchive's names are wide characters on Windows already.
ScopedArchiveNames::ScopedArchiveNames() {}
ScopedArchiveNames::~ScopedArchiveNames() {}

}  // namespace unzip
