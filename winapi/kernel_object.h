// Inside the layer only: what every kernel handle is. CloseHandle and
// WaitForSingleObject work on any kernel object through this interface;
// the calls of one kind (GetExitCodeThread, say) look for their own kind.
#ifndef WINAPI_KERNEL_OBJECT_H_
#define WINAPI_KERNEL_OBJECT_H_

#include <memory>

#include "winapi/handle_table.h"
#include "winapi/kernel.h"

namespace winapi_internal {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // WAIT_OBJECT_0 once the object is signalled, WAIT_TIMEOUT when
  // `milliseconds` (INFINITE: never) pass first.
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

HandleTable<KernelObject>& KernelObjects();

// The object of kind `Kind` behind `handle`, or null with
// ERROR_INVALID_HANDLE set (a handle of another kind included).
template <typename Kind>
std::shared_ptr<Kind> FindKernelObject(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<Kind>(
      KernelObjects().Find(reinterpret_cast<uintptr_t>(handle)));
  if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace winapi_internal

#endif  // WINAPI_KERNEL_OBJECT_H_
