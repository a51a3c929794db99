// Folders: CreateDirectoryA.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "winapi/kernel.h"

extern "C" {

// One folder, as on Windows: its parent must exist already. The security
// attributes have no meaning here and are ignored.
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID /*security*/) {
  if (path == nullptr || path[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(path, 0777) == 0) return TRUE;
  switch (errno) {
    case EEXIST:
      SetLastError(ERROR_ALREADY_EXISTS);
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      SetLastError(ERROR_ACCESS_DENIED);
      break;
    case ENOSPC:
    case EDQUOT:
      SetLastError(ERROR_DISK_FULL);
      break;
    case ENAMETOOLONG:
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      break;
    default:  // ENOENT, ENOTDIR, ELOOP: a part of the path is not a folder
      SetLastError(ERROR_PATH_NOT_FOUND);
      break;
  }
  return FALSE;
}

}  // extern "C"
