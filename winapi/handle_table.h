// Inside the layer only: the table behind every kind of handle it gives out
// (WinINet handles, kernel objects, windows, global memory, modules).
//
// A handle is a number from a counter that only grows, so a closed handle
// never names a later object and a wrong one is refused, not dereferenced.
// Handles whose value the system fixes (the address of fixed memory, a
// loaded module) are entered under that value instead. A handle may be
// opened on another one; closing the parent closes it too, found through the
// parent's list of children rather than a walk over the whole table.
#ifndef WINAPI_HANDLE_TABLE_H_
#define WINAPI_HANDLE_TABLE_H_

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace winapi_internal {

template <typename T>
class HandleTable {
 public:
  using Ptr = std::shared_ptr<T>;

  // Handles given out are `first`, `first + step`, ...
  HandleTable(uintptr_t first, uintptr_t step) : next_(first), step_(step) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new handle for `object`. With a parent, the object goes when the
  // parent goes; 0 when the parent is not in the table (closed meanwhile).
  uintptr_t Add(Ptr object, uintptr_t parent = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (parent != 0) {
      auto it = entries_.find(parent);
      if (it == entries_.end()) return 0;
      it->second.children.push_back(next_);
    }
    uintptr_t handle = next_;
    next_ += step_;
    entries_.emplace(handle, Entry{std::move(object), parent, {}});
    return handle;
  }

  // Enters `object` under a handle the system chose; false when it is taken.
  bool AddAt(uintptr_t handle, Ptr object) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.emplace(handle, Entry{std::move(object), 0, {}}).second;
  }

  // The object behind `handle`, or null.
  Ptr Find(uintptr_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second.object;
  }

  // Removes `handle` and every handle opened on it, in any depth, and
  // returns their objects, `handle`'s first; empty when it is not here. The
  // objects live on while a caller holds them.
  std::vector<Ptr> Remove(uintptr_t handle) {
    std::vector<Ptr> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) return removed;
    if (it->second.parent != 0) {
      auto parent = entries_.find(it->second.parent);
      if (parent != entries_.end()) {
        std::vector<uintptr_t>& siblings = parent->second.children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
      }
    }
    std::vector<uintptr_t> pending{handle};
    while (!pending.empty()) {
      auto entry = entries_.find(pending.back());
      pending.pop_back();
      if (entry == entries_.end()) continue;
      removed.push_back(std::move(entry->second.object));
      pending.insert(pending.end(), entry->second.children.begin(), entry->second.children.end());
      entries_.erase(entry);
    }
    removals_.fetch_add(1, std::memory_order_release);
    return removed;
  }

  // The first handle, in handle order, whose object satisfies `match`, or
  // 0. `match` runs under the table's lock and must not call back into it.
  template <typename Match>
  uintptr_t FindIf(Match match) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [handle, entry] : entries_) {
      if (match(*entry.object)) return handle;
    }
    return 0;
  }

  // Runs `update` on the object behind `handle` (null when there is none)
  // under the table's lock, for state that the lock guards; returns what
  // `update` returns. `update` must not call back into the table.
  template <typename Update>
  auto Locked(uintptr_t handle, Update update) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    return update(it == entries_.end() ? nullptr : it->second.object.get());
  }

  // How many removals there have been: a lookup cached by a caller stays
  // valid while this is unchanged.
  uint64_t removals() const { return removals_.load(std::memory_order_acquire); }

 private:
  struct Entry {
    Ptr object;
    uintptr_t parent;
    std::vector<uintptr_t> children;
  };

  mutable std::mutex mutex_;
  std::map<uintptr_t, Entry> entries_;
  uintptr_t next_;
  const uintptr_t step_;
  std::atomic<uint64_t> removals_{0};
};

}  // namespace winapi_internal

#endif  // WINAPI_HANDLE_TABLE_H_
