// The unpacker on POSIX.
#include <fnmatch.h>
#include <stdlib.h>

#include "unzip/platform.h"

namespace unzip {

bool MatchesPattern(const char* pattern, const char* name, bool fold_case) {
  return fnmatch(pattern, name, fold_case ? FNM_CASEFOLD : 0) == 0;
}

std::string FullFolderPath(const char* folder) {
  char* resolved = realpath(folder, nullptr);
  if (resolved == nullptr) return "";
  std::string path = resolved;
  free(resolved);
  return path;
}

const char* SystemUnsafeComponentReason(const std::string&) { return nullptr; }

}  // namespace unzip
