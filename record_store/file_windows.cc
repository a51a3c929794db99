// The file system of Windows: handles shared for reading, writing and
// deleting, positioned ReadFile/WriteFile, FlushFileBuffers, and MoveFileExA
// with write-through for the replacement.
//
// Windows replaces no file that is open. Every file we open is registered
// here, so that Replace can close the handles on both names, replace, and
// open them again: on the new file when it worked, on their old files when
// it did not (another program holding the file without delete sharing, say).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "record_store/file_system.h"

namespace record_store {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit size; the callers' batches are far
// smaller, but a caller may ask for more.
constexpr size_t kMaxTransfer = 1u << 30;

HANDLE OpenHandle(const std::string& path, DWORD disposition) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

std::string Upper(std::string text) {
  if (!text.empty()) CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// What tells one file from every other, however it was named.
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileId& o) const {
    return volume == o.volume && high == o.high && low == o.low;
  }
};

bool IdOf(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool IdOf(const std::string& path, FileId* id) {
  HANDLE handle = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool ok = IdOf(handle, id);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return ok;
}

// Runs `transfer` (ReadFile or WriteFile) at `offset` until all `size`
// bytes are done.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, HANDLE handle, uint64_t offset, Byte* data, size_t size) {
  while (size > 0) {
    DWORD want = static_cast<DWORD>(std::min(size, kMaxTransfer));
    DWORD done = 0;
    OVERLAPPED position = At(offset);
    if (!transfer(handle, data, want, &done, &position) || done == 0) return false;
    data += done;
    size -= done;
    offset += done;
  }
  return true;
}

class WindowsFileSystem;

class WindowsFile : public File {
 public:
  WindowsFile(WindowsFileSystem* fs, HANDLE handle, std::string path);
  ~WindowsFile() override;

  bool ReadAt(uint64_t offset, void* data, size_t size) override {
    return TransferAll(ReadFile, handle_, offset, static_cast<uint8_t*>(data), size);
  }

  bool WriteAt(uint64_t offset, const void* data, size_t size) override {
    return TransferAll(WriteFile, handle_, offset, static_cast<const uint8_t*>(data), size);
  }

  bool Size(uint64_t* size) override {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle_, &length) || length.QuadPart < 0) return false;
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
  }

  bool Reserve(uint64_t size) override {
    uint64_t current = 0;
    if (!Size(&current)) return false;
    // Moving the end of a file that is not sparse allocates its clusters,
    // so a full disk shows here and not mid-write.
    return current >= size || Truncate(size);
  }

  bool Truncate(uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) != 0;
  }

  bool SyncData() override { return FlushFileBuffers(handle_) != 0; }

  bool Id(FileId* id) const { return IdOf(handle_, id); }

  // Closes the handle for a replacement of the file; Reopen opens `path`.
  void Suspend() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  void Reopen(const std::string& path) {
    path_ = path;
    handle_ = OpenHandle(path, OPEN_EXISTING);  // on failure every call fails
  }

 private:
  WindowsFileSystem* const fs_;
  HANDLE handle_;
  std::string path_;
};

class WindowsFileSystem : public FileSystem {
 public:
  std::string FullPath(const std::string& name) override {
    // An existing file by its final path: links followed, names in the case
    // they have on the disk.
    HANDLE file = CreateFileA(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      std::vector<char> final_path(32768);
      DWORD length = GetFinalPathNameByHandleA(file, final_path.data(),
                                               static_cast<DWORD>(final_path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      CloseHandle(file);
      if (length > 0 && length < final_path.size()) {
        std::string path(final_path.data(), length);
        if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + path.substr(8);
        if (path.compare(0, 4, "\\\\?\\") == 0) return path.substr(4);
        return path;
      }
    }
    DWORD size = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return "";
    std::vector<char> full(size);
    DWORD length = GetFullPathNameA(name.c_str(), size, full.data(), nullptr);
    return length > 0 && length < size ? std::string(full.data(), length) : std::string();
  }

  std::string NameKey(const std::string& name) override {
    std::string path = FullPath(name);
    return Upper(path.empty() ? name : path);
  }

  std::unique_ptr<File> OpenExisting(const std::string& path, bool* missing) override {
    HANDLE handle = OpenHandle(path, OPEN_EXISTING);
    DWORD error = GetLastError();
    *missing = handle == INVALID_HANDLE_VALUE &&
               (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    return Wrap(handle, path);
  }

  std::unique_ptr<File> CreateOrEmpty(const std::string& path) override {
    // Cut to 0 rather than created anew, so that an existing file keeps its
    // attributes and security, as on POSIX.
    std::unique_ptr<File> file = Wrap(OpenHandle(path, OPEN_ALWAYS), path);
    if (file != nullptr && !file->Truncate(0)) return nullptr;
    return file;
  }

  std::unique_ptr<File> CreateTempBeside(const std::string& path,
                                         std::string* temp_path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
    attributes &= FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++temp_counter_);
      HANDLE handle = CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, attributes | FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        *temp_path = temp;
        return Wrap(handle, temp);
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;  // the folder takes no new file
    }
    return nullptr;
  }

  bool Replace(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> lock(mutex_);
    FileId from_id, to_id, id;
    if (!IdOf(from, &from_id)) return false;
    bool to_exists = IdOf(to, &to_id);
    std::vector<WindowsFile*> moved, replaced;
    for (WindowsFile* file : open_) {
      if (!file->Id(&id)) continue;
      if (id == from_id) moved.push_back(file);
      if (to_exists && id == to_id) replaced.push_back(file);
    }
    for (WindowsFile* file : moved) file->Suspend();
    for (WindowsFile* file : replaced) file->Suspend();
    bool done = MoveFileExA(from.c_str(), to.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    for (WindowsFile* file : moved) file->Reopen(done ? to : from);
    for (WindowsFile* file : replaced) file->Reopen(to);
    return done;
  }

  // MOVEFILE_WRITE_THROUGH returns once the replacement is on the disk.
  bool SyncFolder(const std::string&) override { return true; }

  bool Remove(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

  void Add(WindowsFile* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(file);
  }
  void Drop(WindowsFile* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(file);
  }

 private:
  std::unique_ptr<File> Wrap(HANDLE handle, const std::string& path) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsFile>(this, handle, path);
  }

  std::mutex mutex_;
  std::set<WindowsFile*> open_;
  unsigned temp_counter_ = 0;
};

WindowsFile::WindowsFile(WindowsFileSystem* fs, HANDLE handle, std::string path)
    : fs_(fs), handle_(handle), path_(std::move(path)) {
  fs_->Add(this);
}

WindowsFile::~WindowsFile() {
  fs_->Drop(this);
  Suspend();
}

}  // namespace

FileSystem* FileSystem::Default() {
  // Never destroyed: the library's open files are closed at unloading, by a
  // destructor function that may run after a static object here is gone.
  static WindowsFileSystem* windows = new WindowsFileSystem;
  return windows;
}

}  // namespace record_store
