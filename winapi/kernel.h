// The kernel32 subset: last error, time, threads, handles, folders, the
// module loader and global memory.
#ifndef WINAPI_KERNEL_H_
#define WINAPI_KERNEL_H_

#include "winapi/types.h"

#ifndef _WIN32

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// Error numbers, as Windows documents them.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NOT_LOCKED 158u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_CANCELLED 1223u

#define STILL_ACTIVE 259u
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct HINSTANCE__* HMODULE;
typedef HMODULE HINSTANCE;
typedef HANDLE HGLOBAL;
typedef LONG_PTR(WINAPI* FARPROC)(void);

#ifdef __cplusplus
extern "C" {
#endif

// Thread-local, as on Windows.
WINAPI_EXPORT DWORD WINAPI GetLastError(void);
WINAPI_EXPORT void WINAPI SetLastError(DWORD error);

// Milliseconds since an arbitrary start, wrapping at 2^32.
WINAPI_EXPORT DWORD WINAPI GetTickCount(void);
WINAPI_EXPORT void WINAPI Sleep(DWORD milliseconds);

// Threads. TerminateThread is cooperative: it cancels the thread's pending
// WinINet call, waits for the thread to leave it and records the exit code.
WINAPI_EXPORT HANDLE WINAPI CreateThread(LPVOID security, SIZE_T stack_size,
                                         LPTHREAD_START_ROUTINE start,
                                         LPVOID parameter, DWORD flags,
                                         LPDWORD thread_id);
WINAPI_EXPORT BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
WINAPI_EXPORT BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
WINAPI_EXPORT BOOL WINAPI TerminateThread(HANDLE thread, DWORD exit_code);
WINAPI_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE handle,
                                               DWORD milliseconds);
WINAPI_EXPORT BOOL WINAPI CloseHandle(HANDLE handle);

WINAPI_EXPORT void WINAPI GetLocalTime(LPSYSTEMTIME time);
WINAPI_EXPORT BOOL WINAPI CreateDirectoryA(LPCSTR path, LPVOID security);

// Finds `file` (with `extension` appended when it has none) in the
// ';'-separated folders of `path`, or, when `path` is null, the way
// LoadLibraryA would find it for the calling module; never in the current
// folder. Returns the length of the full path written to `buffer`, the size
// needed (terminator included) when `buffer_length` is too small, 0 when not
// found.
WINAPI_EXPORT DWORD WINAPI SearchPathA(LPCSTR path, LPCSTR file,
                                       LPCSTR extension, DWORD buffer_length,
                                       LPSTR buffer, LPSTR* file_part);

// A bare name is searched as the dynamic loader would search it for the
// calling module (found by return address): its RPATH/RUNPATH with $ORIGIN,
// LD_LIBRARY_PATH, the system folders; never the current folder. A name
// holding a '/' is a path.
WINAPI_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
WINAPI_EXPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINAPI_EXPORT BOOL WINAPI FreeLibrary(HMODULE module);

WINAPI_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
WINAPI_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL memory);
WINAPI_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL memory);
WINAPI_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL memory);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32
#endif  // WINAPI_KERNEL_H_
