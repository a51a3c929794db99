// The files of the operating system as RecordStore uses them: every system
// call of the library goes through these two interfaces, so that the PDB
// logic is the same on every platform and a test can put a file system of its
// own (one that fails the Nth write, say) in place of the real one.
//
// Every operation that can fail answers with an Error: 0 when it succeeded,
// otherwise the system's own number for why the step failed (errno on POSIX,
// GetLastError() on Windows), taken right after the call that failed, so that
// a later clean-up cannot change it.
#ifndef RECORD_STORE_FILE_SYSTEM_H_
#define RECORD_STORE_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

namespace record_store {

using Error = int;
constexpr Error kNoError = 0;

// Failures that no system call reports, in the platform's own numbers
// (ErrorFor).
enum class Cause {
  kEndOfFile,    // a file ends before the bytes asked for: ERROR_HANDLE_EOF, ENODATA
  kBadFormat,    // a file that is no record database: ERROR_INVALID_DATA, EILSEQ
  kOutOfMemory,  // ERROR_NOT_ENOUGH_MEMORY, ENOMEM
  kBadHandle,    // a handle not found: ERROR_INVALID_HANDLE, EBADF
  kBadArgument,  // a value refused: ERROR_INVALID_PARAMETER, EINVAL
};
Error ErrorFor(Cause cause);

// True for the errors that say there is no file (or folder) of that name.
bool IsNotFound(Error error);

// Leaves `error` where a host of the platform looks for the cause of a failed
// call: the thread's last error (SetLastError) on Windows, errno on POSIX.
void ReportToCaller(Error error);

// What tells one file from every other, however it was named: device and
// inode on POSIX, volume serial number and file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator<(const FileId& o) const {
    return std::tie(volume, file) < std::tie(o.volume, o.file);
  }
  bool operator==(const FileId& o) const { return volume == o.volume && file == o.file; }
};

// An open file, readable and writable. Destroying it closes it.
class File {
 public:
  File() = default;
  virtual ~File() = default;

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads `size` bytes from `offset` on into `data`; the file ending first
  // is an error (Cause::kEndOfFile). The callers read and write in batches of
  // about 1 MiB, never a record at a time.
  virtual Error ReadAt(uint64_t offset, void* data, size_t size) = 0;

  // Writes `size` bytes from `data` at `offset`: an error unless every byte
  // was handed to the file.
  virtual Error WriteAt(uint64_t offset, const void* data, size_t size) = 0;

  virtual Error Size(uint64_t* size) = 0;

  // Makes the file at least `size` bytes long with its space allocated, so
  // that writes below `size` cannot fail for want of room. On an error the
  // length may have changed; the caller cuts it back.
  virtual Error Reserve(uint64_t size) = 0;

  virtual Error Truncate(uint64_t size) = 0;

  // Brings the file's bytes and length to the disk.
  virtual Error SyncData() = 0;

  // The identity of the file this is open on.
  virtual Error Id(FileId* id) = 0;
};

class FileSystem {
 public:
  // The platform's own, alive as long as the process.
  static FileSystem* Default();

  FileSystem() = default;
  virtual ~FileSystem() = default;

  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The path that names the same file as `name` from any current folder,
  // symbolic links followed where the platform has them.
  virtual Error FullPath(const std::string& name, std::string* path) = 0;

  // An existing file, opened for reading and writing; null with *error set
  // when it does not open.
  virtual std::unique_ptr<File> OpenExisting(const std::string& path, Error* error) = 0;

  // The file opened for reading and writing, created empty when there is
  // none; an existing file keeps its content (the caller cuts it).
  virtual std::unique_ptr<File> OpenAlways(const std::string& path, Error* error) = 0;

  // A new, empty file in the folder of `path`, under a name of its own
  // stored into *temp_path, with the permissions of the file at `path`:
  // permission bits (and, where allowed, the owner) on POSIX, the access
  // control list and attributes on Windows. Null with *error set when the
  // folder takes no new file or the permissions cannot be given.
  virtual std::unique_ptr<File> CreateTempBeside(const std::string& path, std::string* temp_path,
                                                 Error* error) = 0;

  // Puts the file `from` in the place of the file `to` in one step: a reader
  // of `to` sees the old file or the new one, never a mix. Either may be
  // open, here or (with delete sharing on Windows) in another program.
  virtual Error Replace(const std::string& from, const std::string& to) = 0;

  // Brings the folder holding `path` to the disk, so that a Replace into it
  // survives a power loss.
  virtual Error SyncFolder(const std::string& path) = 0;

  virtual Error Remove(const std::string& path) = 0;
};

}  // namespace record_store

#endif  // RECORD_STORE_FILE_SYSTEM_H_
