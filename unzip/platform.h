// The unpacker's few calls that differ between POSIX and Windows.
#ifndef UNZIP_PLATFORM_H_
#define UNZIP_PLATFORM_H_

#include <sys/stat.h>

#include <cerrno>
#include <string>

#ifdef _WIN32
// No links to tell apart from their targets.
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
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

// Why one component of a stored name may not be written on this system
// beyond what every system refuses, or null when it may.
const char* SystemUnsafeComponentReason(const std::string& component);

}  // namespace unzip

#endif  // UNZIP_PLATFORM_H_
