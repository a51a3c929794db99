// Owning types for clean-up on every way out of a function: a handle that
// closes itself, and a guard that runs a clean-up unless told otherwise.
// Header-only, so every library may include it without linking anything.
#ifndef BASE_SCOPED_H_
#define BASE_SCOPED_H_

#include <cstdio>
#include <memory>
#include <utility>

namespace base {

// Owns one handle of a kind that `Traits` describes:
//   struct Traits {
//     using Handle = ...;
//     static Handle Invalid();       // the value that owns nothing
//     static void Close(Handle h);   // called for a valid handle only
//   };
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() : handle_(Traits::Invalid()) {}
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::Invalid(); }

  // Gives the handle up without closing it.
  Handle release() { return std::exchange(handle_, Traits::Invalid()); }

  void reset(Handle handle = Traits::Invalid()) {
    Handle old = std::exchange(handle_, handle);
    if (old != Traits::Invalid()) Traits::Close(old);
  }

 private:
  Handle handle_;
};

// Runs `clean_up` when the scope ends, unless Dismiss() was called.
//   base::ScopeGuard remove_temp([&] { unlink(temp.c_str()); });
template <typename CleanUp>
class ScopeGuard {
 public:
  explicit ScopeGuard(CleanUp clean_up) : clean_up_(std::move(clean_up)) {}
  ~ScopeGuard() {
    if (active_) clean_up_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  void Dismiss() { active_ = false; }

 private:
  CleanUp clean_up_;
  bool active_ = true;
};

// A stdio stream closed by its owner.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace base

#endif  // BASE_SCOPED_H_
