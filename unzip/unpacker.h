// The unpacker behind Wiz_SingleEntryUnzip, built on libarchive.
#ifndef UNZIP_UNPACKER_H_
#define UNZIP_UNPACKER_H_

#include "unzip/unzip_interface.h"

namespace unzip {

// Unpacks (or tests, or lists) the archive that `options` names, honouring
// its fields, the name lists and the callbacks of `functions` (which may be
// null), and writes the totals back into `functions`. Entries that the path
// policy refuses, or that would pass through a symbolic link, are refused
// and reported. Each file is written beside its place and moved there once
// whole, so a failed entry leaves what was there before. Returns an
// UnzipResult.
int SingleEntryUnzip(int include_count, char** include, int exclude_count, char** exclude,
                     DCL* options, USERFUNCTIONS* functions);

}  // namespace unzip

#endif  // UNZIP_UNPACKER_H_
