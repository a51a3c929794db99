// GetLastError / SetLastError: one value per thread.
#include "winapi/kernel.h"

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) { return last_error; }

void WINAPI SetLastError(DWORD error) { last_error = error; }

}  // extern "C"
