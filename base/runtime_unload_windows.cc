// Linked into every DLL of the Windows build. The C++ runtime linked
// statically into a DLL keeps state of its own for the life of the
// process: winpthreads a TLS index, a record with two handles for each
// thread that called in, and its mutexes; libstdc++ its emergency exception
// pool (about 70 KB). A host that loads and unloads the DLL for days would
// run out of TLS indexes (there are 1,088), so when the DLL is unloaded
// while the process goes on, all of it is given back, after everything else
// of the DLL has run: the object below is constructed first, so its
// destructor runs last of the DLL's static destructors, after the
// destructor functions too.
#include <windows.h>

namespace __gnu_cxx {
void __freeres() throw();  // libstdc++: frees the emergency exception pool
}

// The patched winpthreads that scripts/windows-deps builds.
extern "C" void _pthread_release_on_unload(void);

namespace {

// Set at DLL_PROCESS_DETACH: true at process exit, when other threads may
// have been stopped anywhere and nothing needs giving back.
bool process_exiting = false;

void NTAPI NoteDetach(PVOID, DWORD reason, PVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) process_exiting = reserved != nullptr;
}

struct ReleaseRuntimeAtUnload {
  ~ReleaseRuntimeAtUnload() {
#ifdef _WIN64
    if (process_exiting) return;
    __gnu_cxx::__freeres();
    _pthread_release_on_unload();
#else
    // Not yet on x86: under wine32 the test programs that load a DLL hung at
    // their exit with this release in place, and why is not known yet.
#endif
  }
};

ReleaseRuntimeAtUnload release_runtime __attribute__((init_priority(101)));

}  // namespace

// A TLS callback sees the reserved argument of the detach, which the
// static destructors do not; the loader calls it before them.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK note_runtime_detach = NoteDetach;
