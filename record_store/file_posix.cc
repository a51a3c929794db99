// The file system of POSIX systems: descriptors, positioned I/O,
// posix_fallocate, fdatasync and rename.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "base/scoped.h"
#include "record_store/file_system.h"

namespace record_store {

Error ErrorFor(Cause cause) {
  switch (cause) {
    case Cause::kEndOfFile: return ENODATA;
    case Cause::kBadFormat: return EILSEQ;
    case Cause::kOutOfMemory: return ENOMEM;
    case Cause::kBadHandle: return EBADF;
    case Cause::kBadArgument: return EINVAL;
  }
  return EINVAL;
}

bool IsNotFound(Error error) { return error == ENOENT; }

void ReportToCaller(Error error) { errno = error; }

namespace {

// The error of a call that answered `ok`: 0, or errno as the call left it.
Error Check(bool ok) { return ok ? kNoError : errno; }

// Runs `transfer` (pread or pwrite) until all `size` bytes are done.
template <typename Transfer, typename Byte>
Error TransferAll(Transfer transfer, int fd, uint64_t offset, Byte* data, size_t size) {
  while (size > 0) {
    ssize_t done = transfer(fd, data, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    // The file ends here (a read), or the file takes no more (a write: the
    // next call would say why).
    if (done == 0) return ErrorFor(Cause::kEndOfFile);
    data += done;
    size -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return kNoError;
}

// Runs a call that returns -1 with errno on failure, again after EINTR.
template <typename Call>
Error Retried(Call call) {
  int result;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return Check(result == 0);
}

struct DescriptorTraits {
  using Handle = int;
  static int Invalid() { return -1; }
  static void Close(int fd) { close(fd); }
};
using ScopedFd = base::UniqueHandle<DescriptorTraits>;

class PosixFile : public File {
 public:
  explicit PosixFile(ScopedFd fd) : fd_(std::move(fd)) {}

  Error ReadAt(uint64_t offset, void* data, size_t size) override {
    return TransferAll(pread, fd_.get(), offset, static_cast<uint8_t*>(data), size);
  }

  Error WriteAt(uint64_t offset, const void* data, size_t size) override {
    return TransferAll(pwrite, fd_.get(), offset, static_cast<const uint8_t*>(data), size);
  }

  Error Size(uint64_t* size) override {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) return errno;
    *size = static_cast<uint64_t>(st.st_size);
    return kNoError;
  }

  Error Reserve(uint64_t size) override {
    if (size == 0) return kNoError;  // posix_fallocate refuses a length of 0
    int error;
    do {
      error = posix_fallocate(fd_.get(), 0, static_cast<off_t>(size));
    } while (error == EINTR);
    return error;  // posix_fallocate answers with the error, not errno
  }

  Error Truncate(uint64_t size) override {
    return Retried([&] { return ftruncate(fd_.get(), static_cast<off_t>(size)); });
  }

  Error SyncData() override {
    return Retried([&] { return fdatasync(fd_.get()); });
  }

  Error Id(FileId* id) override {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) return errno;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return kNoError;
  }

 private:
  const ScopedFd fd_;
};

std::unique_ptr<File> Wrap(ScopedFd fd, Error* error) {
  if (!fd.valid()) {
    *error = errno;
    return nullptr;
  }
  *error = kNoError;
  return std::make_unique<PosixFile>(std::move(fd));
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixFileSystem : public FileSystem {
 public:
  Error FullPath(const std::string& name, std::string* path) override {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(name.c_str(), nullptr), &free);
    if (resolved == nullptr) return errno;
    *path = resolved.get();
    return kNoError;
  }

  std::unique_ptr<File> OpenExisting(const std::string& path, Error* error) override {
    return Wrap(ScopedFd(open(path.c_str(), O_RDWR | O_CLOEXEC)), error);
  }

  std::unique_ptr<File> OpenAlways(const std::string& path, Error* error) override {
    return Wrap(ScopedFd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)), error);
  }

  std::unique_ptr<File> CreateTempBeside(const std::string& path, std::string* temp_path,
                                         Error* error) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *error = errno;
      return nullptr;
    }
    std::string temp = path + ".XXXXXX";
    ScopedFd fd(mkostemp(&temp[0], O_CLOEXEC));
    if (!fd.valid()) {
      *error = errno;
      return nullptr;
    }
    // Owner first: a change of owner clears the set-ID bits.
    if (fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      // Not ours to give away; the file gets our own ids, as a new file would.
    }
    if (fchmod(fd.get(), st.st_mode & 07777) != 0) {
      *error = errno;
      unlink(temp.c_str());
      return nullptr;
    }
    *temp_path = temp;
    return Wrap(std::move(fd), error);
  }

  Error Replace(const std::string& from, const std::string& to) override {
    return Check(rename(from.c_str(), to.c_str()) == 0);
  }

  Error SyncFolder(const std::string& path) override {
    ScopedFd folder(open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return errno;
    return Check(fsync(folder.get()) == 0);
  }

  Error Remove(const std::string& path) override { return Check(unlink(path.c_str()) == 0); }
};

}  // namespace

FileSystem* FileSystem::Default() {
  // Holds no state, so it may go with the library at unloading.
  static PosixFileSystem posix;
  return &posix;
}

}  // namespace record_store
