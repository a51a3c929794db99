#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/append_file.h"

namespace common {

namespace {

// One write of all of it; more only after a signal or a full disk.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int OpenForAppending(const char* path) {
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// The files this library appends to, each kept open between appends for as
// long as its path still names the file that was opened. A path is resolved
// again at every append (one stat), so an append goes where opening the path
// at that moment would put it: the current folder of the moment, a new file
// after the old one was removed or renamed away.
//
// Plain data with a trivial destructor, so that an append made while the
// library's statics are being destroyed still finds it usable; OpenLogs
// below closes the files when the library is unloaded.
struct OpenLog {
  char path[64];  // empty: a free slot
  int fd;
  dev_t device;
  ino_t inode;
};
constexpr int kOpenLogs = 4;
std::mutex logs_mutex;
OpenLog logs[kOpenLogs];

OpenLog* SlotFor(const char* path) {
  OpenLog* free_slot = nullptr;
  for (OpenLog& log : logs) {
    if (log.path[0] == '\0') {
      if (free_slot == nullptr) free_slot = &log;
    } else if (std::strcmp(log.path, path) == 0) {
      return &log;
    }
  }
  if (free_slot == nullptr || std::strlen(path) >= sizeof free_slot->path) return nullptr;
  std::strcpy(free_slot->path, path);
  free_slot->fd = -1;
  return free_slot;
}

void CloseSlot(OpenLog* log) {
  if (log->fd >= 0) close(log->fd);
  log->fd = -1;
}

struct OpenLogs {
  ~OpenLogs() {
    std::lock_guard<std::mutex> lock(logs_mutex);
    for (OpenLog& log : logs) {
      if (log.path[0] != '\0') CloseSlot(&log);
    }
  }
} open_logs;

}  // namespace

bool AppendToFile(const char* path, const char* data, size_t size, bool /*text: "\n" already*/) {
  std::lock_guard<std::mutex> lock(logs_mutex);
  OpenLog* log = SlotFor(path);
  if (log == nullptr) {  // not one of the few files kept open
    int fd = OpenForAppending(path);
    if (fd < 0) return false;
    bool written = WriteAll(fd, data, size);
    return close(fd) == 0 && written;
  }
  struct stat named;
  if (log->fd >= 0 &&
      (stat(path, &named) != 0 || named.st_dev != log->device || named.st_ino != log->inode)) {
    CloseSlot(log);  // the path names another file now, or none
  }
  if (log->fd < 0) {
    struct stat opened;
    log->fd = OpenForAppending(path);
    if (log->fd < 0) return false;
    if (fstat(log->fd, &opened) != 0) {
      CloseSlot(log);
      return false;
    }
    log->device = opened.st_dev;
    log->inode = opened.st_ino;
  }
  if (WriteAll(log->fd, data, size)) return true;
  CloseSlot(log);  // opened again at the next append
  return false;
}

}  // namespace common
