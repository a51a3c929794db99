// Threads: exit codes, waits, cooperative termination of a pending WinINet
// call, checked handles; and GetTickCount.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/kernel.h"
#include "winapi/wininet.h"

namespace {

std::atomic<bool> go{false};

DWORD WINAPI WaitForGo(LPVOID) {
  while (!go) Sleep(5);
  return 42;
}

TEST(Thread, ReportsStillActiveThenItsExitCode) {
  go = false;
  HANDLE thread = CreateThread(nullptr, 0, &WaitForGo, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  go = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // Terminating a finished thread keeps its own exit code.
  EXPECT_TRUE(TerminateThread(thread, 7));
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);

  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TerminateThread(thread, 0));
  EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A wait on a thread returns once the thread has released its
// thread-specific data, as a wait on Windows returns after the thread's
// detach notifications: whatever a library kept per thread (OpenSSL's error
// queue, say) is gone when a process ends right after the wait.
pthread_key_t slow_key;
std::atomic<bool> released{false};

void ReleaseSlowly(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  released = true;
}

DWORD WINAPI HoldThreadData(LPVOID) {
  pthread_setspecific(slow_key, &slow_key);
  return 0;
}

TEST(Thread, WaitReturnsOnceTheThreadReleasedItsData) {
  ASSERT_EQ(0, pthread_key_create(&slow_key, ReleaseSlowly));
  released = false;
  HANDLE thread = CreateThread(nullptr, 0, &HoldThreadData, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(released);
  EXPECT_TRUE(CloseHandle(thread));
  pthread_key_delete(slow_key);
}

struct PendingOpen {
  HINTERNET session;
  std::string url;
  std::atomic<DWORD> error{0};
  std::atomic<bool> returned{false};
};

DWORD WINAPI OpenSilentServer(LPVOID parameter) {
  auto* open = static_cast<PendingOpen*>(parameter);
  HINTERNET url = InternetOpenUrlA(open->session, open->url.c_str(), nullptr, 0, 0, 0);
  open->error = url == nullptr ? GetLastError() : 0;
  open->returned = true;
  return 1;
}

TEST(Thread, TerminateCancelsThePendingInternetCallAndWaitsForIt) {
  testsupport::LoopbackServer server([](testsupport::Connection& c) { c.WaitForClose(); });
  PendingOpen open;
  open.session = InternetOpenA("t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  open.url = server.url("/");
  HANDLE thread = CreateThread(nullptr, 0, &OpenSilentServer, &open, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (server.connections() == 0) Sleep(5);
  DWORD before = GetTickCount();
  ASSERT_TRUE(TerminateThread(thread, 0));
  EXPECT_LT(GetTickCount() - before, 2000u);
  EXPECT_TRUE(open.returned);  // it left the call; it was not killed in it
  EXPECT_EQ(open.error, ERROR_INTERNET_OPERATION_CANCELLED);
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(thread);
  InternetCloseHandle(open.session);
}

TEST(Thread, TickCountAdvancesWithSleep) {
  DWORD start = GetTickCount();
  Sleep(30);
  DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 30u);
  EXPECT_LT(waited, 1000u);
}

}  // namespace
