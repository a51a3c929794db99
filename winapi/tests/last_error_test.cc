/*
 * Checks that the last error is kept per thread: a new thread starts at ERROR_SUCCESS, and its
 * SetLastError leaves the main thread's value alone.
 */
#include <thread>

#include "gtest/gtest.h"
#include "winapi/kernel.h"

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_INVALID_HANDLE);
  DWORD seen_elsewhere = 1;
  std::thread other([&] {
    seen_elsewhere = GetLastError();
    SetLastError(ERROR_CANCELLED);
  });
  other.join();
  EXPECT_EQ(seen_elsewhere, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
