// Windows: found by title, sent messages reach the handler, posted ones the
// owner thread's queue; a post to no window lands in the caller's own queue.
#include "winapi/user.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "winapi/kernel.h"

namespace {

std::vector<UINT> handled;

LRESULT CALLBACK Handler(HWND, UINT message, WPARAM wparam, LPARAM) {
  handled.push_back(message);
  return static_cast<LRESULT>(wparam) + 1;
}

TEST(Windows, SendCallsTheHandlerAndPostQueuesForTheOwner) {
  handled.clear();
  HWND window = CreateHostWindowA("HostClass", "Host Main", &Handler);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Host Main"), window);
  EXPECT_EQ(FindWindowA("HostClass", "Host Main"), window);
  EXPECT_EQ(FindWindowA("Other", "Host Main"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Host"), nullptr);

  EXPECT_EQ(SendMessageA(window, WM_PAINT, 41, 0), 42);
  EXPECT_EQ(handled, std::vector<UINT>{WM_PAINT});

  // Posted from another thread, the message waits in the creator's queue.
  std::thread([window] { EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0)); }).join();
  EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 2, 5, 6));
  EXPECT_EQ(handled.size(), 1u);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_USER + 1);
  DispatchMessageA(&message);
  EXPECT_EQ(handled.back(), WM_USER + 1);
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.message, WM_USER + 2);
  EXPECT_EQ(message.wParam, 5u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

  // Another thread's post to no window stays in that thread's queue.
  std::thread([] { EXPECT_TRUE(PostMessageA(nullptr, WM_USER + 3, 0, 0)); }).join();
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

  ASSERT_TRUE(DestroyHostWindow(window));
  EXPECT_EQ(FindWindowA(nullptr, "Host Main"), nullptr);
  EXPECT_EQ(SendMessageA(window, WM_PAINT, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageA(window, WM_PAINT, 0, 0));
  EXPECT_EQ(handled.size(), 2u);
  EXPECT_EQ(SendMessageA(GetDesktopWindow(), WM_PAINT, 0, 0), 0);
}

}  // namespace
