// The request worker: a thread at the lowest priority that carries one
// blocking WinINet call, while the calling thread waits for it with a
// time-out and keeps a host window repainted about once a second.
//
// There is one worker slot and one job record of each kind for the whole
// process, so only one proxy test may run at a time.
#ifndef FETCH_KIT_REQUEST_WORKER_H_
#define FETCH_KIT_REQUEST_WORKER_H_

#include "winapi/kernel.h"
#include "winapi/user.h"
#include "winapi/wininet.h"

namespace fetch_kit {

// Sends a prepared request. The caller fills request, headers and body; the
// worker sets error.
struct SendRequestJob {
  HINTERNET request = nullptr;
  DWORD error = 0;                // last error of a failed send, else 0
  const char* headers = nullptr;  // null sends none
  const char* body = nullptr;     // null sends none
};

// Opens a URL on a session. The caller fills session, url, flags and
// context; the worker sets url_handle and error.
struct OpenUrlJob {
  HINTERNET session = nullptr;
  HINTERNET url_handle = nullptr;
  DWORD error = 0;  // last error of a failed open, else 0
  const char* url = nullptr;
  DWORD flags = 0;
  DWORD context = 0;
};

// The process-wide job records.
SendRequestJob& TheSendRequestJob();
OpenUrlJob& TheOpenUrlJob();

// The thread bodies; each ends with exit code 0 on success, 1 on failure.
class RequestWorker {
 public:
  static DWORD WINAPI SendRequest(LPVOID job);
  static DWORD WINAPI OpenUrl(LPVOID job);
};

// Clear the job's worker-set fields and start the worker on it: 0 when the
// thread runs, 1 when it could not be created.
int StartSendRequestWorker(SendRequestJob* job);
int StartOpenUrlWorker(OpenUrlJob* job);

enum class WaitOutcome { kFinished, kTimedOut, kUnreadable };

// Waits for the worker: ticks at once and then just over a second apart,
// each tick sending WM_PAINT to `window` (and posting it when `post` is
// set); the (timeout_seconds + 2)-th tick ends the wait as timed out.
// Returns as soon as the worker ends between two ticks.
WaitOutcome WaitForWorker(int timeout_seconds, HWND window, bool post);

struct StopOutcome {
  // `call_handle` was closed to end the call, and must not be closed again.
  bool call_handle_closed = false;
  // The worker did not end within kWorkerEndMilliseconds of the close and
  // was terminated. A thread terminated inside WinINet may leave WinINet's
  // or the heap's locks held for the rest of the process, so this is the
  // last resort, for a call that ignores the close of its handle.
  bool terminated = false;
};

// How long a worker whose call handle was closed gets to return. Short:
// the proxy tests end about T + 1 seconds after their start.
constexpr DWORD kWorkerEndMilliseconds = 1000;

// Ends the worker and closes its thread handle; the slot is empty
// afterwards. A worker still in its call is made to return by closing
// `call_handle`, the handle the call works on (closing it cancels the
// call), and waited for.
StopOutcome StopWorker(HINTERNET call_handle);

}  // namespace fetch_kit

#endif  // FETCH_KIT_REQUEST_WORKER_H_
