// The request worker's wait against a real server on 127.0.0.1: the host
// window is repainted on the tick schedule, and the end of the worker is
// noticed as soon as it comes, not at the next tick.
#include "fetch_kit/request_worker.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/host_window.h"

namespace {

using testsupport::Connection;
using testsupport::LoopbackServer;

int painted = 0;

LRESULT CALLBACK CountingWindow(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_PAINT) ++painted;
  return 0;
}

struct WaitCase {
  const char* name;
  int answer_after_ms;  // -1: never answers
  int timeout_seconds;
  fetch_kit::WaitOutcome outcome;
  int paints;  // ticks at 0 s, ~1 s, ~2 s ... until the worker ends
};

// How long after the answer the wait may return: the worker's own end, not
// a tick, is what it waits for. Generous for a loaded machine; a wait that
// sleeps until the next tick, or for as long as it has already waited, is
// late by hundreds of milliseconds at these answer times.
constexpr auto kNoticedWithin = std::chrono::milliseconds(150);

const WaitCase kWaitCases[] = {
    {"answer before the second tick", 650, 5, fetch_kit::WaitOutcome::kFinished, 1},
    {"answer late before the second tick", 900, 5, fetch_kit::WaitOutcome::kFinished, 1},
    {"answer before the third tick", 1700, 5, fetch_kit::WaitOutcome::kFinished, 2},
    {"no answer", -1, 1, fetch_kit::WaitOutcome::kTimedOut, 3},
};

class WaitForWorkerTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForWorkerTest, TicksUntilTheWorkerEnds) {
  using Clock = std::chrono::steady_clock;
  const WaitCase& c = GetParam();
  std::atomic<Clock::rep> answered{0};
  LoopbackServer server([&c, &answered](Connection& connection) {
    connection.ReadHttpRequest();
    if (c.answer_after_ms < 0) {
      connection.WaitForClose();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.answer_after_ms));
    answered = Clock::now().time_since_epoch().count();
    connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  HWND window = winapi::OpenHostWindow("worker test", &CountingWindow);
  ASSERT_NE(window, nullptr);
  HINTERNET session = InternetOpenA("worker test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  std::string url = server.url("/");
  fetch_kit::OpenUrlJob& job = fetch_kit::TheOpenUrlJob();
  job.session = session;
  job.url = url.c_str();
  painted = 0;
  ASSERT_EQ(fetch_kit::StartOpenUrlWorker(&job), 0);
  EXPECT_EQ(fetch_kit::WaitForWorker(c.timeout_seconds, window, false), c.outcome);
  Clock::time_point returned = Clock::now();
  EXPECT_EQ(painted, c.paints);
  if (c.answer_after_ms >= 0) {
    auto late = returned - Clock::time_point(Clock::duration(answered.load()));
    EXPECT_LT(late, kNoticedWithin)
        << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms";
  }
  if (!fetch_kit::StopWorker(session).call_handle_closed) InternetCloseHandle(session);
  if (c.outcome == fetch_kit::WaitOutcome::kFinished) {
    EXPECT_NE(job.url_handle, nullptr) << job.error;
  }
  winapi::CloseHostWindow(window);
}

// A worker blocked on a server that never answers, stopped after the wait
// timed out: StopWorker closes the handle its call works on and waits for
// the worker to end on its own; it is not terminated. Platform layer only:
// under wine64 the close does not end an InternetOpenUrlA in progress, so
// there the worker is still terminated after StopWorker's wait.
#ifndef _WIN32
TEST(StopWorkerTest, AWorkerBlockedOnASilentServerEndsWithoutBeingTerminated) {
  std::atomic<bool> request_in{false};
  LoopbackServer server([&](Connection& connection) {
    connection.ReadHttpRequest();
    request_in = true;
    connection.WaitForClose();
  });
  HINTERNET session = InternetOpenA("worker test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  DWORD minutes = 10 * 60 * 1000;
  InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &minutes, sizeof minutes);
  std::string url = server.url("/");
  fetch_kit::OpenUrlJob& job = fetch_kit::TheOpenUrlJob();
  job.session = session;
  job.url = url.c_str();
  ASSERT_EQ(fetch_kit::StartOpenUrlWorker(&job), 0);
  EXPECT_EQ(fetch_kit::WaitForWorker(0, nullptr, false), fetch_kit::WaitOutcome::kTimedOut);
  EXPECT_TRUE(request_in);

  fetch_kit::StopOutcome stopped = fetch_kit::StopWorker(session);
  EXPECT_TRUE(stopped.call_handle_closed);
  EXPECT_FALSE(stopped.terminated);
  // The call returned and failed: the worker wrote its error before ending.
  EXPECT_EQ(job.url_handle, nullptr);
  EXPECT_NE(job.error, 0u);
  // The slot is empty: a second stop has nothing to end or close.
  fetch_kit::StopOutcome again = fetch_kit::StopWorker(nullptr);
  EXPECT_FALSE(again.call_handle_closed || again.terminated);
}
#endif

INSTANTIATE_TEST_SUITE_P(Answers, WaitForWorkerTest, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
