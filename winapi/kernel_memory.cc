// Global memory: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalFree.
//
// Every block lives in a table, so that a wrong or freed handle is refused
// with ERROR_INVALID_HANDLE instead of being touched. Fixed memory is its own
// handle, as on Windows; movable memory gets a handle of its own and a lock
// count (it never moves here, but the handle is not the address).
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "winapi/kernel.h"

namespace {

struct Block {
  void* data;
  bool movable;
  unsigned lock_count;
};

std::mutex blocks_mutex;
std::map<HGLOBAL, Block>& Blocks() {
  static auto* blocks = new std::map<HGLOBAL, Block>;
  return *blocks;
}

// Handles of movable blocks: addresses of one-byte allocations, so they are
// unique and never equal to a block's data.
HGLOBAL NewMovableHandle() { return std::malloc(1); }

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
  HGLOBAL handle = movable ? NewMovableHandle() : data;
  if (handle == nullptr) {
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(blocks_mutex);
  Blocks()[handle] = Block{data, movable, 0};
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  auto it = Blocks().find(memory);
  if (memory == nullptr || it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (it->second.movable) ++it->second.lock_count;
  return it->second.data;
}

// Nonzero while the block stays locked; zero with ERROR_SUCCESS once it is
// unlocked (fixed memory always is), zero with another error on failure.
BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  auto it = Blocks().find(memory);
  if (memory == nullptr || it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Block& block = it->second;
  if (block.movable && block.lock_count > 0) {
    if (--block.lock_count > 0) return TRUE;
  } else if (block.movable) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

// Null on success; the handle itself when it is not a live block.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  std::unique_lock<std::mutex> lock(blocks_mutex);
  auto it = Blocks().find(memory);
  if (memory == nullptr || it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  Block block = it->second;
  Blocks().erase(it);
  lock.unlock();
  std::free(block.data);
  if (block.movable) std::free(memory);
  return nullptr;
}

}  // extern "C"
