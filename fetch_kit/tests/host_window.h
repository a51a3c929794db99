// The host's top-level window for tests that count repaints: a real window
// on Windows (wine needs a display for it), the platform layer's host window
// elsewhere.
#ifndef FETCH_KIT_TESTS_HOST_WINDOW_H_
#define FETCH_KIT_TESTS_HOST_WINDOW_H_

#include "winapi/user.h"

namespace fetch_kit_test {

#ifdef _WIN32
// The test's handler sees the repaints; everything else, window creation
// included, gets the system's default handling.
inline WNDPROC test_handler = nullptr;

inline LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) return test_handler(window, message, wparam, lparam);
  return DefWindowProcA(window, message, wparam, lparam);
}
#endif

inline HWND CreateTestWindow(const char* title, WNDPROC handler) {
#ifdef _WIN32
  test_handler = handler;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = &TestWindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = title;
  RegisterClassA(&window_class);  // fails harmlessly when registered already
  return CreateWindowExA(0, title, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         window_class.hInstance, nullptr);
#else
  return CreateHostWindowA(nullptr, title, handler);
#endif
}

inline void DestroyTestWindow(HWND window) {
#ifdef _WIN32
  DestroyWindow(window);
#else
  DestroyHostWindow(window);
#endif
}

}  // namespace fetch_kit_test

#endif  // FETCH_KIT_TESTS_HOST_WINDOW_H_
