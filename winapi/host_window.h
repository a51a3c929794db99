// A host's top-level window whose handler counts repaints, for the test
// programs and hostcli: a real window on Windows (wine needs a display for
// it), the platform layer's host window elsewhere. Header only: a program
// includes it for its own side of the window.
#ifndef WINAPI_HOST_WINDOW_H_
#define WINAPI_HOST_WINDOW_H_

#include "winapi/user.h"

namespace winapi {

#ifdef _WIN32
// The program's handler sees the repaints; everything else, window creation
// included, gets the system's default handling.
inline WNDPROC host_window_handler = nullptr;

inline LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) return host_window_handler(window, message, wparam, lparam);
  return DefWindowProcA(window, message, wparam, lparam);
}
#endif

inline HWND OpenHostWindow(const char* title, WNDPROC handler) {
#ifdef _WIN32
  host_window_handler = handler;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = &HostWindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = title;
  RegisterClassA(&window_class);  // fails harmlessly when registered already
  return CreateWindowExA(0, title, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         window_class.hInstance, nullptr);
#else
  return CreateHostWindowA(nullptr, title, handler);
#endif
}

inline void CloseHostWindow(HWND window) {
#ifdef _WIN32
  DestroyWindow(window);
#else
  DestroyHostWindow(window);
#endif
}

}  // namespace winapi

#endif  // WINAPI_HOST_WINDOW_H_
