// The WinINet handle table. Handles are numbers from a counter, so a closed
// handle never names another object; closing a handle closes every handle
// opened on it.
#include "winapi/wininet_object.h"

#include "winapi/handle_table.h"
#include "winapi/kernel.h"

namespace winapi_internal {

std::mutex options_mutex;

namespace {

HandleOptions default_options;  // what a new session starts with; guarded by options_mutex

HandleTable<InternetObject>& Handles() {
  static auto* handles = new HandleTable<InternetObject>(0xCC0004, 4);
  return *handles;
}

// A thread's last lookup stays valid as long as no handle has been removed
// since, which spares the table's lock on each of the many small reads of a
// download. The cache does not own the object: a call holds it only while
// it runs, so a handle closed on any thread frees its object (its transfer
// and connection) as soon as the calls working on it return.
struct LookupCache {
  uintptr_t id = 0;
  uint64_t removals = 0;
  std::weak_ptr<InternetObject> object;
};
thread_local LookupCache last_lookup;

uintptr_t IdOf(HINTERNET handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

HandleOptions& DefaultHandleOptions() { return default_options; }

ObjectPtr FindObject(HINTERNET handle, std::initializer_list<Kind> kinds) {
  LookupCache& cache = last_lookup;
  // Read before the lookup: a removal in between makes the next call look again.
  uint64_t removed = Handles().removals();
  ObjectPtr found;
  if (cache.id == IdOf(handle) && cache.removals == removed) found = cache.object.lock();
  if (found == nullptr) {
    found = Handles().Find(IdOf(handle));
    if (found == nullptr) {
      cache.object.reset();
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    cache.id = IdOf(handle);
    cache.removals = removed;
    cache.object = found;
  }
  for (Kind kind : kinds) {
    if (found->kind() == kind) return found;
  }
  SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  return nullptr;
}

HINTERNET Register(const ObjectPtr& object, const InternetObject* parent) {
  {
    std::lock_guard<std::mutex> lock(options_mutex);
    object->options = parent != nullptr ? parent->options : default_options;
  }
  object->id = Handles().Add(object, parent != nullptr ? parent->id : 0);
  if (object->id == 0) SetLastError(ERROR_INVALID_HANDLE);
  return reinterpret_cast<HINTERNET>(object->id);
}

bool Close(HINTERNET handle) {
  std::vector<ObjectPtr> closing = Handles().Remove(IdOf(handle));
  // A call blocked on one of them gives up and lets go of it; the last
  // holder frees the transfer.
  for (const ObjectPtr& object : closing) object->closed = true;
  last_lookup.object.reset();
  return !closing.empty();
}

}  // namespace winapi_internal
