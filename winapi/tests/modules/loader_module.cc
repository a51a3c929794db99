// A library with RUNPATH $ORIGIN that calls the loader, as FetchKit does, so
// the tests can see the search made on behalf of the calling library.
#include "winapi/kernel.h"

#define LOADER_EXPORT extern "C" __attribute__((visibility("default")))

// The loader finds its caller by the return address, so these must not
// become tail calls: the caller would then be whoever called us.
LOADER_EXPORT HMODULE LoaderLoad(const char* name) {
  HMODULE module = LoadLibraryA(name);
  asm volatile("" ::: "memory");
  return module;
}

LOADER_EXPORT DWORD LoaderSearch(const char* name, char* buffer, DWORD size) {
  DWORD length = SearchPathA(nullptr, name, nullptr, size, buffer, nullptr);
  asm volatile("" ::: "memory");
  return length;
}
