// Time: GetTickCount, GetLocalTime.
#include <time.h>

#include <cstdint>

#include "winapi/kernel.h"

extern "C" {

DWORD WINAPI GetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds since an unspecified start of the monotonic clock, which wall-clock changes don't
  // move: tv_sec 5 and tv_nsec 250000000 give 5250.
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // The cast keeps the low 32 bits, so the count wraps to zero about every 49.7 days.
  return static_cast<DWORD>(ms);
}

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  // Taken from the same reading as the seconds, so 999999999 ns gives 999.
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

}  // extern "C"
