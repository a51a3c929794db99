// The one export of Norvunzip32.dll.
#include <exception>

#include "unzip/unpacker.h"
#include "unzip/unzip_interface.h"

#ifdef _WIN32
#define UNZIP_EXPORT extern "C"  // exported by the module definition file
#else
#define UNZIP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

UNZIP_EXPORT int UNZIP_CALL Wiz_SingleEntryUnzip(
    int include_count, char** include, int exclude_count, char** exclude, DCL* options,
    USERFUNCTIONS* functions) {
  try {
    return unzip::SingleEntryUnzip(include_count, include, exclude_count, exclude, options,
                                   functions);
  } catch (const std::exception&) {
    return kUnzipSevereError;  // out of memory; nothing may cross the interface
  }
}
