// Linked into each library of the Linux build that carries the C++ runtime
// inside (link_runtime_inside): that copy of the runtime allocates its
// emergency exception pool (about 70 KB) when the library is loaded and
// never frees it, so a host that loads and unloads the library would lose
// it at every cycle. The object below is constructed first, so its
// destructor runs last when the library is unloaded (or the process ends).
namespace __gnu_cxx {
void __freeres() throw();  // libstdc++: frees the emergency exception pool
}

namespace {

struct ReleaseRuntimeAtUnload {
  ~ReleaseRuntimeAtUnload() { __gnu_cxx::__freeres(); }
};

ReleaseRuntimeAtUnload release_runtime __attribute__((init_priority(101)));

}  // namespace
