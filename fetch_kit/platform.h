// The two things FetchKit does differently on Windows itself and on the
// platform layer (winapi/): where the unzip library is loaded from, and how a
// worker stuck in a WinINet call is ended.
#ifndef FETCH_KIT_PLATFORM_H_
#define FETCH_KIT_PLATFORM_H_

#include "winapi/kernel.h"
#include "winapi/wininet.h"

namespace fetch_kit {

// Loads the unzip library and writes the path it was looked up by into
// `found` (for the trace log; "" when there is none). Windows: the file
// beside FetchKit's own DLL, by full path, so that a library planted in the
// current folder is never loaded. Platform layer: the bare name, which its
// loader looks up beside FetchKit and never in the current folder.
HMODULE LoadUnzipLibrary(char* found, DWORD found_size);

// Ends the WinINet call that `worker` is blocked in, by closing `call_handle`
// (the handle the call works on), and gives the worker a moment to return.
// True when `call_handle` was closed and must not be closed again. Windows
// needs this so that TerminateThread never kills a thread inside WinINet; on
// the platform layer TerminateThread cancels the pending call itself, and
// nothing is closed here.
bool EndBlockedCall(HANDLE worker, HINTERNET call_handle);

}  // namespace fetch_kit

#endif  // FETCH_KIT_PLATFORM_H_
