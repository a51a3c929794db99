// The user32 subset: top-level windows found by title, messages sent to their
// handlers or posted to their owner thread's queue. There is no display on
// this platform; a host makes its windows through CreateHostWindowA.
#ifndef WINAPI_USER_H_
#define WINAPI_USER_H_

#include "winapi/types.h"

#ifndef _WIN32

#define WM_NULL 0x0000u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_USER 0x0400u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define ERROR_INVALID_WINDOW_HANDLE 1400u

typedef struct HWND__* HWND;
typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam);

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
} MSG, *LPMSG;

#ifdef __cplusplus
extern "C" {
#endif

// First top-level window whose title (and class, when one is given) matches
// exactly; null with ERROR_FILE_NOT_FOUND when there is none.
WINAPI_EXPORT HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name);

// Calls the window's handler on the calling thread and returns its result.
WINAPI_EXPORT LRESULT WINAPI SendMessageA(HWND window, UINT message,
                                          WPARAM wparam, LPARAM lparam);

// Queues the message for the thread that created the window; a null window
// queues it for the calling thread itself.
WINAPI_EXPORT BOOL WINAPI PostMessageA(HWND window, UINT message,
                                       WPARAM wparam, LPARAM lparam);

// Takes (PM_REMOVE) or looks at the oldest message of the calling thread's
// queue; a null window matches every message, otherwise only that window's.
// A filter range of 0..0 matches every message number.
WINAPI_EXPORT BOOL WINAPI PeekMessageA(LPMSG message, HWND window,
                                       UINT filter_min, UINT filter_max,
                                       UINT remove);
// Hands a message taken by PeekMessageA to its window's handler.
WINAPI_EXPORT LRESULT WINAPI DispatchMessageA(const MSG* message);

// The desktop: a window that always exists and has no handler.
WINAPI_EXPORT HWND WINAPI GetDesktopWindow(void);

// Host side: a top-level window with a title, an optional class name and a
// handler, owned by the calling thread. Null with ERROR_INVALID_PARAMETER
// when the title or the handler is missing.
WINAPI_EXPORT HWND WINAPI CreateHostWindowA(LPCSTR class_name, LPCSTR title,
                                            WNDPROC handler);
WINAPI_EXPORT BOOL WINAPI DestroyHostWindow(HWND window);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32
#endif  // WINAPI_USER_H_
