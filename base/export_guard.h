// The rule at every exported function of every library: a pointer the call
// cannot do without that is null gives the function's failure code, and no
// exception ever leaves it. Header-only, so every library may include it
// without linking anything.
//
//   return base::GuardExport(kCannotOpen, base::NoneNull(name, handle),
//                            [&] { return table->Open(name, handle); });
#ifndef BASE_EXPORT_GUARD_H_
#define BASE_EXPORT_GUARD_H_

namespace base {

// True when no pointer given is null (and for none at all).
template <typename... T>
constexpr bool NoneNull(const T*... pointers) noexcept {
  return ((pointers != nullptr) && ...);
}

// `failure` when `arguments_usable` is false, without running `body`;
// otherwise what `body` returns, or `failure` when it throws. `on_throw`
// runs after a throw, to report it where the function has a way to (a
// message buffer); whatever it throws itself is dropped too.
template <typename Result, typename Body, typename OnThrow>
Result GuardExport(Result failure, bool arguments_usable, Body&& body,
                   OnThrow&& on_throw) noexcept {
  if (!arguments_usable) return failure;
  try {
    return body();
  } catch (...) {
  }
  try {
    on_throw();
  } catch (...) {
  }
  return failure;
}

template <typename Result, typename Body>
Result GuardExport(Result failure, bool arguments_usable, Body&& body) noexcept {
  return GuardExport(failure, arguments_usable, static_cast<Body&&>(body), [] {});
}

}  // namespace base

#endif  // BASE_EXPORT_GUARD_H_
