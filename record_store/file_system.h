// The files of the operating system as RecordStore uses them: every system
// call of the library goes through these two interfaces, so that the PDB
// logic is the same on every platform and a test can put a file system of its
// own (one that fails the Nth write, say) in place of the real one.
#ifndef RECORD_STORE_FILE_SYSTEM_H_
#define RECORD_STORE_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace record_store {

// An open file, readable and writable. Destroying it closes it.
class File {
 public:
  File() = default;
  virtual ~File() = default;

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads `size` bytes from `offset` on into `data`. False on an error or
  // when the file ends first. The callers read and write in batches of
  // about 1 MiB, never a record at a time.
  virtual bool ReadAt(uint64_t offset, void* data, size_t size) = 0;

  // Writes `size` bytes from `data` at `offset`. False unless every byte was
  // handed to the file.
  virtual bool WriteAt(uint64_t offset, const void* data, size_t size) = 0;

  virtual bool Size(uint64_t* size) = 0;

  // Makes the file at least `size` bytes long with its space allocated, so
  // that writes below `size` cannot fail for want of room. On false the
  // length may have changed; the caller cuts it back.
  virtual bool Reserve(uint64_t size) = 0;

  virtual bool Truncate(uint64_t size) = 0;

  // Brings the file's bytes and length to the disk.
  virtual bool SyncData() = 0;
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
  // symbolic links followed where the platform has them. Empty when it
  // cannot be told.
  virtual std::string FullPath(const std::string& name) = 0;

  // The key under which an open file is found again by name: the name as
  // given where the system compares names byte by byte (POSIX), the full
  // path in one case where it ignores case (Windows: "A.pdb" is "a.pdb").
  virtual std::string NameKey(const std::string& name) = 0;

  // An existing file, opened for reading and writing. Null when it does not
  // open; *missing then tells whether there is no such file.
  virtual std::unique_ptr<File> OpenExisting(const std::string& path, bool* missing) = 0;

  // Creates the file, or cuts an existing one to length 0. Null on failure.
  virtual std::unique_ptr<File> CreateOrEmpty(const std::string& path) = 0;

  // A new, empty file in the folder of `path`, under a name of its own
  // stored into *temp_path, with the permission bits (and, where allowed,
  // the owner) of the file at `path`. Null when the folder takes no new
  // file or the bits cannot be given.
  virtual std::unique_ptr<File> CreateTempBeside(const std::string& path,
                                                 std::string* temp_path) = 0;

  // Puts the file `from` in the place of the file `to` in one step: a reader
  // of `to` sees the old file or the new one, never a mix. Both may be open.
  virtual bool Replace(const std::string& from, const std::string& to) = 0;

  // Brings the folder holding `path` to the disk, so that a Replace into it
  // survives a power loss.
  virtual bool SyncFolder(const std::string& path) = 0;

  virtual bool Remove(const std::string& path) = 0;
};

}  // namespace record_store

#endif  // RECORD_STORE_FILE_SYSTEM_H_
