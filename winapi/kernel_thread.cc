// Threads: CreateThread and friends, and Sleep, which a thread's termination
// cuts short.
//
// Thread handles are kernel handles: a closed handle never reaches a thread
// object. A thread object lives as long as its handle or its thread,
// whichever goes last.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <new>
#include <mutex>
#include <thread>

#include "winapi/kernel.h"
#include "winapi/kernel_object.h"
#include "winapi/thread_cancel.h"

namespace {

using winapi_internal::FindKernelObject;
using winapi_internal::KernelObjects;

struct ThreadObject : winapi_internal::KernelObject {
  // Signalled once the thread has finished.
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex);
    auto done = [&] { return finished; };
    if (milliseconds == INFINITE) {
      changed.wait(lock, done);
      return WAIT_OBJECT_0;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0
                                                                                : WAIT_TIMEOUT;
  }

  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  bool terminated = false;  // TerminateThread has fixed the exit code
  DWORD exit_code = STILL_ACTIVE;
  pid_t tid = 0;            // known once the thread runs
  int priority = THREAD_PRIORITY_NORMAL;
  std::atomic<bool> termination_requested{false};
};

std::atomic<DWORD> next_thread_id{1000};

thread_local ThreadObject* current_thread = nullptr;

std::shared_ptr<ThreadObject> Lookup(HANDLE handle) { return FindKernelObject<ThreadObject>(handle); }

// Windows priorities as nice values of the Linux thread. Raising a priority
// may be refused by the system; the thread then keeps running as it was.
void ApplyPriority(pid_t tid, int priority) {
  int nice_value = std::clamp(-priority * 5, -20, 19);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value);
}

void MarkFinished(ThreadObject* object) {
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    object->finished = true;
  }
  object->changed.notify_all();
}

// As on Windows, a thread counts as finished once it has released what it
// held per thread, not when its function returns: the libraries it called
// free their thread-local state (OpenSSL's error queue, say) in destructors
// of thread-specific data, and a process that ends as soon as a wait for the
// thread returns must find that state gone. The end is marked from a
// destructor of our own that puts itself back once, so that it runs in the
// second round, after every destructor of the first.
struct ThreadEnd {
  std::shared_ptr<ThreadObject> object;
  bool deferred = false;
};

void MarkThreadEnd(void* value);

struct ThreadEndKey {
  ThreadEndKey() { ok = pthread_key_create(&key, MarkThreadEnd) == 0; }
  ~ThreadEndKey() {
    if (ok) pthread_key_delete(key);
  }
  pthread_key_t key;
  bool ok;
} thread_end_key;

void MarkThreadEnd(void* value) {
  auto* end = static_cast<ThreadEnd*>(value);
  if (!end->deferred) {
    end->deferred = true;
    if (pthread_setspecific(thread_end_key.key, end) == 0) return;
  }
  MarkFinished(end->object.get());
  delete end;
}

void RunThread(std::shared_ptr<ThreadObject> object) {
  current_thread = object.get();
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    object->tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (object->priority != THREAD_PRIORITY_NORMAL) ApplyPriority(object->tid, object->priority);
  }
  DWORD code = object->start(object->parameter);
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    if (!object->terminated) object->exit_code = code;
  }
  current_thread = nullptr;
  auto* end = new (std::nothrow) ThreadEnd{object};
  if (end == nullptr || !thread_end_key.ok || pthread_setspecific(thread_end_key.key, end) != 0) {
    delete end;
    MarkFinished(object.get());
  }
}

}  // namespace

namespace winapi_internal {

bool TerminationRequested() {
  return current_thread != nullptr && current_thread->termination_requested.load();
}

}  // namespace winapi_internal

extern "C" {

void WINAPI Sleep(DWORD milliseconds) {
  ThreadObject* self = current_thread;
  if (self == nullptr) {
    if (milliseconds == INFINITE) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    if (milliseconds == 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  // A thread of ours wakes early when it is asked to end.
  std::unique_lock<std::mutex> lock(self->mutex);
  auto asked = [self] { return self->termination_requested.load(); };
  if (milliseconds == INFINITE) {
    self->changed.wait(lock, asked);
  } else {
    self->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), asked);
  }
}

HANDLE WINAPI CreateThread(LPVOID /*security*/, SIZE_T /*stack_size*/,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD thread_id) {
  // Suspended creation is not offered: nothing here could resume the thread.
  if (start == nullptr || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->start = start;
  object->parameter = parameter;
  uintptr_t handle = KernelObjects().Add(object);
  try {
    std::thread(RunThread, object).detach();
  } catch (...) {
    KernelObjects().Remove(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (thread_id != nullptr) *thread_id = next_thread_id++;
  return reinterpret_cast<HANDLE>(handle);
}

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<ThreadObject> object = Lookup(thread);
  if (object == nullptr) return FALSE;
  bool valid = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
               priority == -15 || priority == 15;
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(object->mutex);
  object->priority = priority;
  if (object->tid != 0 && !object->finished) ApplyPriority(object->tid, priority);
  return TRUE;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  std::shared_ptr<ThreadObject> object = Lookup(thread);
  if (object == nullptr) return FALSE;
  if (exit_code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(object->mutex);
  *exit_code = object->finished ? object->exit_code : STILL_ACTIVE;
  return TRUE;
}

BOOL WINAPI TerminateThread(HANDLE thread, DWORD exit_code) {
  std::shared_ptr<ThreadObject> object = Lookup(thread);
  if (object == nullptr) return FALSE;
  // Waiting for ourselves would never end.
  if (object.get() == current_thread) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_lock<std::mutex> lock(object->mutex);
  if (object->finished) return TRUE;
  object->terminated = true;
  object->exit_code = exit_code;
  object->termination_requested = true;
  object->changed.notify_all();
  object->changed.wait(lock, [&] { return object->finished; });
  return TRUE;
}

}  // extern "C"
