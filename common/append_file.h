// One append to a file, as one piece: the seam between the traffic logs and
// the system.
#ifndef COMMON_APPEND_FILE_H_
#define COMMON_APPEND_FILE_H_

#include <cstddef>

namespace common {

// Appends `size` bytes to the file at `path`, created when missing, in one
// write through a handle opened for appending only: they land at the end of
// the file in one piece, whatever else of this process (any thread, any
// library) appends to it at the same time. `path` is resolved at each call
// (a relative one against the current folder of the moment); where the
// system allows, the handle of a few paths is kept open for the next
// append for as long as the path names the same file. With `text`, "\n"
// becomes the platform's line end on the way. False when the file cannot be
// opened or written.
bool AppendToFile(const char* path, const char* data, size_t size, bool text);

}  // namespace common

#endif  // COMMON_APPEND_FILE_H_
