// Global memory: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalFree.
//
// Every block lives in a table, so that a wrong or freed handle is refused
// with ERROR_INVALID_HANDLE instead of being touched. Fixed memory is its own
// handle, as on Windows; movable memory gets a handle of its own and a lock
// count (it never moves here, but the handle is not the address).
#include <cstdlib>
#include <memory>

#include "winapi/handle_table.h"
#include "winapi/kernel.h"

namespace {

// A block owns its memory, and a movable block its handle too.
struct Block {
  Block(void* d, bool m) : data(d), movable(m) {}
  ~Block() { std::free(data); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  void* data;
  bool movable;
  unsigned lock_count = 0;  // guarded by the table's lock
};

// Freed when the library is unloaded: the libraries that link it may be
// loaded and unloaded any number of times. Only the calling thread uses it,
// never a thread that could outlive the process's exit.
winapi_internal::HandleTable<Block>& Blocks() {
  static winapi_internal::HandleTable<Block> blocks(0, 0);
  return blocks;
}

uintptr_t IdOf(HGLOBAL memory) { return reinterpret_cast<uintptr_t>(memory); }

// Handles of movable blocks: addresses of one-byte allocations, so they are
// unique and never equal to a block's data.
struct MovableHandle {
  void operator()(void* handle) const { std::free(handle); }
};
using MovableHandlePtr = std::unique_ptr<void, MovableHandle>;

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Windows hands out a block even for zero bytes.
  void* data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                       : std::malloc(bytes ? bytes : 1);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool movable = (flags & GMEM_MOVEABLE) != 0;
  auto block = std::make_shared<Block>(data, movable);
  MovableHandlePtr movable_handle(movable ? std::malloc(1) : nullptr);
  if (movable && movable_handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HGLOBAL handle = movable ? movable_handle.release() : data;
  Blocks().AddAt(IdOf(handle), std::move(block));
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  LPVOID data = Blocks().Locked(IdOf(memory), [](Block* block) -> LPVOID {
    if (block == nullptr) return nullptr;
    if (block->movable) ++block->lock_count;
    return block->data;
  });
  if (data == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return data;
}

// Nonzero while the block stays locked; zero with ERROR_SUCCESS once it is
// unlocked (fixed memory always is), zero with another error on failure.
BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  DWORD error = ERROR_SUCCESS;
  BOOL still_locked = Blocks().Locked(IdOf(memory), [&](Block* block) -> BOOL {
    if (block == nullptr) {
      error = ERROR_INVALID_HANDLE;
    } else if (block->movable && block->lock_count > 0) {
      if (--block->lock_count > 0) return TRUE;
    } else if (block->movable) {
      error = ERROR_NOT_LOCKED;
    }
    return FALSE;
  });
  if (!still_locked) SetLastError(error);
  return still_locked;
}

// Null on success; the handle itself when it is not a live block.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  std::vector<std::shared_ptr<Block>> freed = Blocks().Remove(IdOf(memory));
  if (memory == nullptr || freed.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  if (freed.front()->movable) std::free(memory);
  return nullptr;
}

}  // extern "C"
