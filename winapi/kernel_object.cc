// Kernel handles: CloseHandle and WaitForSingleObject, whatever the kind.
#include "winapi/kernel_object.h"

namespace winapi_internal {

HandleTable<KernelObject>& KernelObjects() {
  // Never destroyed: threads still running at exit may look up their handles.
  static auto* table = new HandleTable<KernelObject>(0x1004, 4);
  return *table;
}

}  // namespace winapi_internal

using winapi_internal::FindKernelObject;
using winapi_internal::KernelObject;
using winapi_internal::KernelObjects;

extern "C" {

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  std::shared_ptr<KernelObject> object = FindKernelObject<KernelObject>(handle);
  if (object == nullptr) return WAIT_FAILED;
  return object->Wait(milliseconds);
}

// The object itself lives on while something still needs it (a thread
// running on after its handle is closed).
BOOL WINAPI CloseHandle(HANDLE handle) {
  if (KernelObjects().Remove(reinterpret_cast<uintptr_t>(handle)).empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
