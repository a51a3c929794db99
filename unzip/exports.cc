// The one export of Norvunzip32.dll, through the export guard: without an
// option record there is nothing to do (a severe error), null name lists and
// callbacks mean none, and anything thrown (no memory) is a severe error too,
// never an exception crossing the interface.
#include "base/export_guard.h"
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
  return base::GuardExport<int>(kUnzipSevereError, base::NoneNull(options), [&] {
    return unzip::SingleEntryUnzip(include_count, include, exclude_count, exclude, options,
                                   functions);
  });
}
