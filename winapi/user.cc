// Windows and message queues. Window handles are numbers from a counter, so a
// destroyed window's handle never names another window.
#include "winapi/user.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "winapi/handle_table.h"
#include "winapi/kernel.h"

namespace {

// One queue per thread. The thread's own thread_local pointer and every window that thread created
// hold it through shared_ptr, so PostMessageA from any thread reaches it. The mutex guards
// messages because the posting thread and the reading thread differ.
struct MessageQueue {
  std::mutex mutex;
  std::deque<MSG> messages;
};

// owner_queue is the creating thread's queue, taken at creation, so messages posted to this window
// land where that thread's PeekMessageA looks.
struct Window {
  std::string class_name;
  std::string title;
  WNDPROC handler = nullptr;
  std::shared_ptr<MessageQueue> owner_queue;
};

// The desktop's handle; no host window is ever given it.
const uintptr_t kDesktopId = 0x10;

// In handle order, which is creation order, as FindWindowA walks them.
winapi_internal::HandleTable<Window>& Windows() {
  // Allocated once and never deleted, so the table stays usable from every thread until the
  // process exits.
  static auto* windows = new winapi_internal::HandleTable<Window>(0x10010, 0x10);
  return *windows;
}

std::shared_ptr<MessageQueue> ThisThreadQueue() {
  // Each thread makes its own queue on first use. The caller gets a copy of the shared_ptr, so a
  // window still holding the queue keeps it alive after its thread has ended.
  thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

// A window handle is its table id cast to a pointer, and back.
uintptr_t IdOf(HWND window) { return reinterpret_cast<uintptr_t>(window); }

}  // namespace

extern "C" {

// A null name or class acts as a wildcard. For example, FindWindowA(nullptr, "Main") returns the
// first window titled Main of any class. FindIf yields 0 when no window matches.
HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  uintptr_t found = Windows().FindIf([&](const Window& window) {
    return (window_name == nullptr || window.title == window_name) &&
           (class_name == nullptr || window.class_name == class_name);
  });
  if (found == 0) SetLastError(ERROR_FILE_NOT_FOUND);
  return reinterpret_cast<HWND>(found);
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The desktop has no handler, so a message sent to it returns 0 and sets no error.
  if (IdOf(window) == kDesktopId) return 0;
  std::shared_ptr<Window> found = Windows().Find(IdOf(window));
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Called without the table's lock: the handler may create, find or send again.
  return found->handler(window, message, wparam, lparam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<MessageQueue> queue;
  if (window == nullptr) {
    queue = ThisThreadQueue();
  } else {
    // Posting to the desktop reports success but queues nothing.
    if (IdOf(window) == kDesktopId) return TRUE;
    std::shared_ptr<Window> found = Windows().Find(IdOf(window));
    if (found == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    queue = found->owner_queue;
  }
  std::lock_guard<std::mutex> lock(queue->mutex);
  // The window is stored as given, null for thread messages, so PeekMessageA's window filter can
  // tell the two apart.
  queue->messages.push_back(MSG{window, message, wparam, lparam, GetTickCount()});
  return TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT filter_min, UINT filter_max,
                         UINT remove) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<MessageQueue> queue = ThisThreadQueue();
  std::lock_guard<std::mutex> lock(queue->mutex);
  // With 0..0 there is no filter. Otherwise the range is inclusive: WM_USER..WM_USER matches only
  // WM_USER.
  bool any_number = filter_min == 0 && filter_max == 0;
  // Scanning from the front returns the oldest matching message. Earlier messages that do not
  // match stay where they are.
  for (auto it = queue->messages.begin(); it != queue->messages.end(); ++it) {
    if (window != nullptr && it->hwnd != window) continue;
    if (!any_number && (it->message < filter_min || it->message > filter_max)) continue;
    *message = *it;
    // The function returns right after erase, so the invalidated iterator is never used again.
    if (remove & PM_REMOVE) queue->messages.erase(it);
    return TRUE;
  }
  // When nothing matches, the result is FALSE and no last error is set.
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
  // Thread messages have a null window and no handler, so dispatching them returns 0.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

HWND WINAPI GetDesktopWindow(void) { return reinterpret_cast<HWND>(kDesktopId); }

HWND WINAPI CreateHostWindowA(LPCSTR class_name, LPCSTR title, WNDPROC handler) {
  if (title == nullptr || handler == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  // With no class name the class is stored empty, so FindWindowA("", title) matches it.
  window->class_name = class_name ? class_name : "";
  window->title = title;
  window->handler = handler;
  window->owner_queue = ThisThreadQueue();
  return reinterpret_cast<HWND>(Windows().Add(std::move(window)));
}

BOOL WINAPI DestroyHostWindow(HWND window) {
  // An empty result from Remove means no window had that id. This includes the desktop, which is
  // not in the table.
  if (Windows().Remove(IdOf(window)).empty()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
