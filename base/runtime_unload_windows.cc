// Linked into every DLL of the Windows build, whose entry point it becomes
// (Project.cmake). The C++ runtime linked statically into a DLL keeps state
// of its own for the life of the process: winpthreads a TLS index, a record
// with two handles for each thread that called in, and its mutexes;
// libstdc++ its emergency exception pool (about 70 KB). A host that loads
// and unloads the DLL for days would run out of TLS indexes (there are
// 1,088), so when the DLL is unloaded while the process goes on, all of it
// is given back once the runtime's own entry point has finished unloading
// it: after the static destructors and the atexit functions, and on x86
// after libgcc has taken the DLL's unwind tables out of its list, which
// locks one of winpthreads' mutexes.
#include <windows.h>

#ifdef WITH_OPENSSL  // the SOAP clients: gSOAP's runtime with OpenSSL inside
#include <openssl/crypto.h>
#endif

namespace __gnu_cxx {
void __freeres() throw();  // libstdc++: frees the emergency exception pool
}

// The patched winpthreads that scripts/windows-deps builds.
extern "C" void _pthread_release_on_unload(void);

// The MinGW runtime's entry point of a DLL: constructors at attaching,
// destructors and atexit functions at detaching, DllMain in between.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE dll, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI RuntimeReleasingEntry(HANDLE dll, DWORD reason, LPVOID reserved) {
  const BOOL result = DllMainCRTStartup(dll, reason, reserved);
#ifdef WITH_OPENSSL
  // OpenSSL linked statically keeps a TLS index, locks, tables and each
  // thread's state until OPENSSL_cleanup(), which it would register with
  // _onexit(): msvcrt's list of the process, which calls it at exit, long
  // after FreeLibrary has unmapped it. Told first that it has no exit
  // handler, it is cleaned up here instead, and each thread's state when the
  // thread ends, as OpenSSL's own DLL does.
  if (reason == DLL_PROCESS_ATTACH && result) {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) return FALSE;
  } else if (reason == DLL_THREAD_DETACH) {
    OPENSSL_thread_stop();
  }
#endif
  // A reserved argument at detaching means the process is exiting: its
  // other threads have been stopped wherever they were, perhaps inside the
  // runtime holding one of its locks, and the system takes everything back
  // anyway. Null means FreeLibrary, or a load that failed.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
#ifdef WITH_OPENSSL
    // After the static destructors, which free the runtime's TLS contexts.
    OPENSSL_cleanup();
#endif
    __gnu_cxx::__freeres();
    _pthread_release_on_unload();
  }
  return result;
}
