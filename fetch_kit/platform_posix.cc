// FetchKit on the platform layer (winapi/).
#include "fetch_kit/extract.h"
#include "fetch_kit/platform.h"

namespace fetch_kit {

HMODULE LoadUnzipLibrary(char* found, DWORD found_size) {
  // The path found serves only the log; the loader's own search decides.
  SearchPathA(nullptr, kUnzipLibraryName, nullptr, found_size, found, nullptr);
  return LoadLibraryA(kUnzipLibraryName);
}

}  // namespace fetch_kit
