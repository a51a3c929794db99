// The unpacker's few calls that differ between POSIX and Windows.
#ifndef UNZIP_PLATFORM_H_
#define UNZIP_PLATFORM_H_

#include <sys/stat.h>

#include <cerrno>
#include <string>

#ifdef _WIN32
// No links to tell apart from their targets.
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif
#ifndef EDQUOT
#define EDQUOT ENOSPC
#endif
#endif

namespace unzip {

// fnmatch(3) with no flags but, when `fold_case` is set, FNM_CASEFOLD: '*',
// '?' and bracket expressions, '*' matching '/' too.
bool MatchesPattern(const char* pattern, const char* name, bool fold_case);

// The full path of an existing folder, with links resolved where the system
// has them; "" (errno set) when there is none.
std::string FullFolderPath(const char* folder);

// The characters that separate folders in a path on this system.
const char* SystemSeparators();

// Why one component of a path (never empty, "." or "..") cannot be written
// under its own name on this system, or null when it can.
const char* SystemComponentProblem(const std::string& component);

// Whether entries that are symbolic links are made at all.
bool SystemMakesLinks();

// Moves the file `from` over `to`, replacing what is there in one step.
// False (errno set) when it cannot.
bool MoveOver(const char* from, const char* to);

// For the life of the object, on the calling thread only: names that an
// archive flags as UTF-8 are taken as they are, whatever locale the host
// set.
class ScopedArchiveNames {
 public:
  ScopedArchiveNames();
  ~ScopedArchiveNames();
  ScopedArchiveNames(const ScopedArchiveNames&) = delete;
  ScopedArchiveNames& operator=(const ScopedArchiveNames&) = delete;

 private:
  void* previous_ = nullptr;
  void* own_ = nullptr;
};

}  // namespace unzip

#endif  // UNZIP_PLATFORM_H_
