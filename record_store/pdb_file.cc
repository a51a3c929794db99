#include "record_store/pdb_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "record_store/result_code.h"

namespace record_store {

namespace {

// The path whose folder holds the file's bytes: a symbolic link is followed,
// so that replacing the file keeps the link. Empty when it cannot be told.
std::string ResolvedPath(const std::string& name) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(name.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

PDBFile::PDBFile(int fd, int handle) : handle_(handle), fd_(fd) {}

PDBFile::~PDBFile() {
  if (fd_ >= 0) close(fd_);
}

int PDBFile::OpenExisting(const std::string& name) {
  return open(name.c_str(), O_RDWR | O_CLOEXEC);
}

int PDBFile::CreateOrEmpty(const std::string& name) {
  return open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int PDBFile::Read() { return database_.ReadFrom(fd_) ? kDone : kReadFailed; }

int PDBFile::Write(const std::string& name) {
  // The file must be writable by us, as for a rewrite in place.
  int target = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (target < 0) {
    if (errno != ENOENT) return kCannotOpen;
    // The file is gone: there is nothing to keep, so make it anew.
    target = CreateOrEmpty(name);
    if (target < 0) return kCannotOpen;
    return WriteInPlace(target);
  }

  struct stat st;
  std::string path = ResolvedPath(name);
  if (path.empty() || fstat(target, &st) != 0) return WriteInPlace(target);
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return WriteInPlace(target);  // the folder takes no new file
  // Owner first: a change of owner clears the set-ID bits.
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away; the file gets our own ids, as a new file would.
  }
  if (fchmod(fd, st.st_mode & 07777) != 0) {
    unlink(temp.c_str());
    close(fd);
    return WriteInPlace(target);
  }
  // WriteTo hands every byte to the file through unbuffered, checked writes:
  // when it returns true the new content is complete and nothing is left to
  // flush. No fsync: it would make a large write several times slower, and
  // the content was never promised to survive a power loss.
  if (!database_.WriteTo(fd) || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    close(fd);
    close(target);
    return kWriteFailed;
  }
  close(target);
  close(fd_);
  fd_ = fd;
  return kDone;
}

int PDBFile::WriteInPlace(int target) {
  if (ftruncate(target, 0) != 0 || !database_.WriteTo(target)) {
    close(target);
    return kWriteFailed;
  }
  close(fd_);
  fd_ = target;
  return kDone;
}

}  // namespace record_store
