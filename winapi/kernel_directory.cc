// Local time and folders: GetLocalTime, CreateDirectoryA.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <ctime>

#include "winapi/kernel.h"

extern "C" {

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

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
