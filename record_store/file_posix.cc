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

namespace {

// Runs `transfer` (pread or pwrite) until all `size` bytes are done.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, uint64_t offset, Byte* data, size_t size) {
  while (size > 0) {
    ssize_t done = transfer(fd, data, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;  // an error, or the file ends here
    data += done;
    size -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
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

  bool ReadAt(uint64_t offset, void* data, size_t size) override {
    return TransferAll(pread, fd_.get(), offset, static_cast<uint8_t*>(data), size);
  }

  bool WriteAt(uint64_t offset, const void* data, size_t size) override {
    return TransferAll(pwrite, fd_.get(), offset, static_cast<const uint8_t*>(data), size);
  }

  bool Size(uint64_t* size) override {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0 || st.st_size < 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool Reserve(uint64_t size) override {
    if (size == 0) return true;  // posix_fallocate refuses a length of 0
    int error;
    do {
      error = posix_fallocate(fd_.get(), 0, static_cast<off_t>(size));
    } while (error == EINTR);
    return error == 0;
  }

  bool Truncate(uint64_t size) override {
    int result;
    do {
      result = ftruncate(fd_.get(), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

  bool SyncData() override {
    int result;
    do {
      result = fdatasync(fd_.get());
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

 private:
  const ScopedFd fd_;
};

std::unique_ptr<File> Wrap(ScopedFd fd) {
  if (!fd.valid()) return nullptr;
  return std::make_unique<PosixFile>(std::move(fd));
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixFileSystem : public FileSystem {
 public:
  std::string FullPath(const std::string& name) override {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(name.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string();
  }

  std::string NameKey(const std::string& name) override { return name; }

  std::unique_ptr<File> OpenExisting(const std::string& path, bool* missing) override {
    ScopedFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    *missing = !fd.valid() && errno == ENOENT;
    return Wrap(std::move(fd));
  }

  std::unique_ptr<File> CreateOrEmpty(const std::string& path) override {
    return Wrap(ScopedFd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)));
  }

  std::unique_ptr<File> CreateTempBeside(const std::string& path,
                                         std::string* temp_path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return nullptr;
    std::string temp = path + ".XXXXXX";
    ScopedFd fd(mkostemp(&temp[0], O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    // Owner first: a change of owner clears the set-ID bits.
    if (fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      // Not ours to give away; the file gets our own ids, as a new file would.
    }
    if (fchmod(fd.get(), st.st_mode & 07777) != 0) {
      unlink(temp.c_str());
      return nullptr;
    }
    *temp_path = temp;
    return Wrap(std::move(fd));
  }

  bool Replace(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0;
  }

  bool SyncFolder(const std::string& path) override {
    ScopedFd folder(open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() && fsync(folder.get()) == 0;
  }

  bool Remove(const std::string& path) override { return unlink(path.c_str()) == 0; }
};

}  // namespace

FileSystem* FileSystem::Default() {
  // Holds no state, so it may go with the library at unloading.
  static PosixFileSystem posix;
  return &posix;
}

}  // namespace record_store
