// The unpacker on POSIX.
#include <fnmatch.h>
#include <locale.h>
#include <stdio.h>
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

const char* SystemSeparators() { return "/"; }

// Any byte but '/' and NUL is part of a name.
const char* SystemComponentProblem(const std::string&) { return nullptr; }

bool SystemMakesLinks() { return true; }

bool MoveOver(const char* from, const char* to) { return rename(from, to) == 0; }

// A name flagged UTF-8 is converted by libarchive from UTF-8 to the thread's
// character set; in the C locale, the usual one of a host, every non-ASCII
// name would fail. With a UTF-8 character set the bytes pass unchanged;
// names without the flag are never converted.
ScopedArchiveNames::ScopedArchiveNames() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) continue;
    own_ = utf8;
    previous_ = uselocale(utf8);
    return;
  }
}

ScopedArchiveNames::~ScopedArchiveNames() {
  if (own_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}

}  // namespace unzip
