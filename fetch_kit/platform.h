// What FetchKit does differently on Windows itself and on the platform
// layer (winapi/): where the unzip library is loaded from.
#ifndef FETCH_KIT_PLATFORM_H_
#define FETCH_KIT_PLATFORM_H_

#include "winapi/kernel.h"
#include "winapi/wininet.h"

namespace fetch_kit {

// Loads the unzip library and writes the path it was looked up by into
// `found` (for the trace log; "" when there is none). Windows: the file
// beside FetchKit's own DLL, by full path, so that a library planted in the
// current folder is never loaded. Platform layer: the bare name, which its
// loader looks up beside FetchKit and never in the current folder.
HMODULE LoadUnzipLibrary(char* found, DWORD found_size);

}  // namespace fetch_kit

#endif  // FETCH_KIT_PLATFORM_H_
