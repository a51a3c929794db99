#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/append_file.h"

namespace common {

bool AppendToFile(const char* path, const char* data, size_t size, bool /*text: "\n" already*/) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // One write takes it all; more only after a signal or a full disk.
  bool written = true;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return close(fd) == 0 && written;
}

}  // namespace common
