#include "fetch_kit/request_worker.h"

#include <string.h>

namespace fetch_kit {
namespace {

// The thread handle of the current worker; null after StopWorker (the
// system reuses handle values, so a closed one may name another object).
HANDLE worker_slot = nullptr;

SendRequestJob send_request_job;
OpenUrlJob open_url_job;

DWORD LengthOf(const char* text) { return text != nullptr ? static_cast<DWORD>(strlen(text)) : 0; }

int StartWorker(LPTHREAD_START_ROUTINE body, LPVOID job) {
  HANDLE thread = CreateThread(nullptr, 0, body, job, 0, nullptr);
  if (thread == nullptr) return 1;
  worker_slot = thread;
  SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
  return 0;
}

}  // namespace

SendRequestJob& TheSendRequestJob() { return send_request_job; }
OpenUrlJob& TheOpenUrlJob() { return open_url_job; }

DWORD WINAPI RequestWorker::SendRequest(LPVOID job_pointer) {
  auto* job = static_cast<SendRequestJob*>(job_pointer);
  if (!HttpSendRequestA(job->request, job->headers, LengthOf(job->headers),
                        const_cast<char*>(job->body), LengthOf(job->body))) {
    job->error = GetLastError();
    return 1;
  }
  return 0;
}

DWORD WINAPI RequestWorker::OpenUrl(LPVOID job_pointer) {
  auto* job = static_cast<OpenUrlJob*>(job_pointer);
  job->url_handle = InternetOpenUrlA(job->session, job->url, nullptr, 0, job->flags, job->context);
  if (job->url_handle == nullptr) {
    job->error = GetLastError();
    return 1;
  }
  return 0;
}

int StartSendRequestWorker(SendRequestJob* job) {
  job->error = 0;
  return StartWorker(&RequestWorker::SendRequest, job);
}

int StartOpenUrlWorker(OpenUrlJob* job) {
  job->error = 0;
  job->url_handle = nullptr;
  return StartWorker(&RequestWorker::OpenUrl, job);
}

WaitOutcome WaitForWorker(int timeout_seconds, HWND window, bool post) {
  // Ticks are just over a second apart: the time-out counts whole seconds.
  const DWORD kTickMs = 1001;
  // A negative time-out counts as 0, so the countdown always reaches 0.
  long long countdown = static_cast<long long>(timeout_seconds < 0 ? 0 : timeout_seconds) + 2;
  for (;;) {
    DWORD tick = GetTickCount();
    SendMessageA(window, WM_PAINT, 0, 0);
    if (post) PostMessageA(window, WM_PAINT, 0, 0);
    if (--countdown == 0) return WaitOutcome::kTimedOut;
    // Until the next tick, wait on the worker itself, so that its end is
    // noticed at once.
    for (DWORD elapsed = 0; elapsed < kTickMs; elapsed = GetTickCount() - tick) {
      DWORD waited = WaitForSingleObject(worker_slot, kTickMs - elapsed);
      if (waited == WAIT_OBJECT_0) return WaitOutcome::kFinished;
      if (waited != WAIT_TIMEOUT) return WaitOutcome::kUnreadable;
    }
  }
}

StopOutcome StopWorker(HINTERNET call_handle) {
  StopOutcome outcome;
  if (worker_slot == nullptr) return outcome;
  if (WaitForSingleObject(worker_slot, 0) == WAIT_TIMEOUT && call_handle != nullptr) {
    InternetCloseHandle(call_handle);
    outcome.call_handle_closed = true;
  }
  if (WaitForSingleObject(worker_slot, outcome.call_handle_closed ? kWorkerEndMilliseconds : 0) ==
      WAIT_TIMEOUT) {
    TerminateThread(worker_slot, 0);
    outcome.terminated = true;
  }
  CloseHandle(worker_slot);
  worker_slot = nullptr;
  return outcome;
}

}  // namespace fetch_kit
