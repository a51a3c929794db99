// The file system of Windows: handles shared for reading, writing and
// deleting, positioned ReadFile/WriteFile, FlushFileBuffers, and a
// replacement that works while other programs hold the file with delete
// sharing, as indexers, virus scanners and backup agents open files.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/scoped.h"
#include "record_store/file_system.h"

namespace record_store {

Error ErrorFor(Cause cause) {
  switch (cause) {
    case Cause::kEndOfFile: return ERROR_HANDLE_EOF;
    case Cause::kBadFormat: return ERROR_INVALID_DATA;
    case Cause::kOutOfMemory: return ERROR_NOT_ENOUGH_MEMORY;
    case Cause::kBadHandle: return ERROR_INVALID_HANDLE;
    case Cause::kBadArgument: return ERROR_INVALID_PARAMETER;
  }
  return ERROR_INVALID_PARAMETER;
}

bool IsNotFound(Error error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void ReportToCaller(Error error) { SetLastError(static_cast<DWORD>(error)); }

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a 32-bit size; the callers' batches are far
// smaller, but a caller may ask for more.
constexpr size_t kMaxTransfer = 1u << 30;
// The attributes a database keeps through a save. Read-only is not among
// them: such a file does not open for writing in the first place.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// A replacement that meets a sharing violation (another program opening the
// file that moment) tries again after 25, 50, ... 250 ms, as SQLite's Windows
// layer does, before the save fails.
constexpr int kReplaceRetries = 10;
constexpr DWORD kRetryPauseMs = 25;
// The information class of a rename with flags (FileRenameInfoEx), which the
// headers declare only when built for Windows 10 1607 and later.
constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

struct HandleTraits {
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};
using ScopedHandle = base::UniqueHandle<HandleTraits>;

// Memory the system allocated with LocalAlloc for us (security descriptors).
struct LocalMemoryTraits {
  using Handle = void*;
  static void* Invalid() { return nullptr; }
  static void Close(void* memory) { LocalFree(memory); }
};
using ScopedLocalMemory = base::UniqueHandle<LocalMemoryTraits>;

// The error of a call that answered `ok`: 0, or GetLastError() as the call
// left it.
Error Check(BOOL ok) { return ok ? kNoError : static_cast<Error>(GetLastError()); }

ScopedHandle OpenHandle(const std::string& path, DWORD access, DWORD disposition,
                        DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return ScopedHandle(
      CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr));
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Runs `transfer` (ReadFile or WriteFile) at `offset` until all `size`
// bytes are done.
template <typename Transfer, typename Byte>
Error TransferAll(Transfer transfer, HANDLE handle, uint64_t offset, Byte* data, size_t size) {
  while (size > 0) {
    DWORD want = static_cast<DWORD>(std::min(size, kMaxTransfer));
    DWORD done = 0;
    OVERLAPPED position = At(offset);
    if (!transfer(handle, data, want, &done, &position)) return static_cast<Error>(GetLastError());
    if (done == 0) return ERROR_HANDLE_EOF;
    data += done;
    size -= done;
    offset += done;
  }
  return kNoError;
}

class WindowsFile : public File {
 public:
  explicit WindowsFile(ScopedHandle handle) : handle_(std::move(handle)) {}

  Error ReadAt(uint64_t offset, void* data, size_t size) override {
    return TransferAll(ReadFile, handle_.get(), offset, static_cast<uint8_t*>(data), size);
  }

  Error WriteAt(uint64_t offset, const void* data, size_t size) override {
    return TransferAll(WriteFile, handle_.get(), offset, static_cast<const uint8_t*>(data), size);
  }

  Error Size(uint64_t* size) override {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle_.get(), &length)) return static_cast<Error>(GetLastError());
    *size = static_cast<uint64_t>(length.QuadPart);
    return kNoError;
  }

  Error Reserve(uint64_t size) override {
    uint64_t current = 0;
    if (Error error = Size(&current)) return error;
    // Moving the end of a file that is not sparse allocates its clusters,
    // so a full disk shows here and not mid-write.
    return current >= size ? kNoError : Truncate(size);
  }

  Error Truncate(uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return Check(SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end));
  }

  Error SyncData() override { return Check(FlushFileBuffers(handle_.get())); }

  Error Id(FileId* id) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_.get(), &info)) {
      return static_cast<Error>(GetLastError());
    }
    *id = {info.dwVolumeSerialNumber,
           (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return kNoError;
  }

 private:
  const ScopedHandle handle_;
};

std::unique_ptr<File> Wrap(ScopedHandle handle, Error* error) {
  if (!handle.valid()) {
    *error = static_cast<Error>(GetLastError());
    return nullptr;
  }
  *error = kNoError;
  return std::make_unique<WindowsFile>(std::move(handle));
}

// Gives the file open as `to` the access control list of the file open as
// `from`: a new file gets the list its folder hands down, which would drop
// one a host set on its database. The list is copied as it is, its entries'
// inheritance flags included, so that the file goes on following its folder
// where it did.
Error CopyAccessControl(HANDLE from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, &dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) return static_cast<Error>(result);
  ScopedLocalMemory owned(descriptor);
  return Check(SetKernelObjectSecurity(to, DACL_SECURITY_INFORMATION, descriptor));
}

// A sharing violation or a denial that goes away once another program lets
// the file go (a scanner holding it for a moment, a deletion pending).
bool MayPass(Error error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Renames with POSIX semantics: `to` is replaced even while others hold it
// with delete sharing (Windows 10 1607 and later, on NTFS). Other systems
// refuse the information class with ERROR_INVALID_PARAMETER or
// ERROR_NOT_SUPPORTED.
Error RenameReplacing(const std::string& from, const std::string& to) {
  ScopedHandle file = OpenHandle(from, DELETE | SYNCHRONIZE, OPEN_EXISTING);
  if (!file.valid()) return static_cast<Error>(GetLastError());
  int wide_length = MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, nullptr, 0);
  if (wide_length <= 0) return static_cast<Error>(GetLastError());
  // FILE_RENAME_INFO with its Flags member, as the system lays it out.
  struct RenameInfo {
    DWORD flags;
    HANDLE root;
    DWORD name_length;  // in bytes, without the terminator
    WCHAR name[1];
  };
  const size_t size = offsetof(RenameInfo, name) + sizeof(WCHAR) * wide_length;
  std::vector<uint8_t> buffer(size);
  RenameInfo* info = reinterpret_cast<RenameInfo*>(buffer.data());
  info->flags = 0x1 /* FILE_RENAME_FLAG_REPLACE_IF_EXISTS */ |
                0x2 /* FILE_RENAME_FLAG_POSIX_SEMANTICS */;
  info->root = nullptr;
  info->name_length = static_cast<DWORD>(sizeof(WCHAR) * (wide_length - 1));
  MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, info->name, wide_length);
  return Check(SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info,
                                          static_cast<DWORD>(size)));
}

class WindowsFileSystem : public FileSystem {
 public:
  Error FullPath(const std::string& name, std::string* path) override {
    // An existing file by its final path: links and junctions followed,
    // names in the case they have on the disk.
    ScopedHandle file = OpenHandle(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (file.valid()) {
      std::vector<char> final_path(32768);
      DWORD length = GetFinalPathNameByHandleA(file.get(), final_path.data(),
                                               static_cast<DWORD>(final_path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length > 0 && length < final_path.size()) {
        std::string found(final_path.data(), length);
        if (found.compare(0, 8, "\\\\?\\UNC\\") == 0) {
          *path = "\\\\" + found.substr(8);
        } else if (found.compare(0, 4, "\\\\?\\") == 0) {
          *path = found.substr(4);
        } else {
          *path = found;
        }
        return kNoError;
      }
    }
    DWORD size = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return static_cast<Error>(GetLastError());
    std::vector<char> full(size);
    DWORD length = GetFullPathNameA(name.c_str(), size, full.data(), nullptr);
    if (length == 0) return static_cast<Error>(GetLastError());
    if (length >= size) return ERROR_FILENAME_EXCED_RANGE;  // the name changed meanwhile
    path->assign(full.data(), length);
    return kNoError;
  }

  std::unique_ptr<File> OpenExisting(const std::string& path, Error* error) override {
    return Wrap(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING), error);
  }

  std::unique_ptr<File> OpenAlways(const std::string& path, Error* error) override {
    // Opened rather than created anew, so that an existing file keeps its
    // attributes and security, as on POSIX.
    return Wrap(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS), error);
  }

  std::unique_ptr<File> CreateTempBeside(const std::string& path, std::string* temp_path,
                                         Error* error) override {
    ScopedHandle original = OpenHandle(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    FILE_BASIC_INFO basic{};
    if (!original.valid() || !GetFileInformationByHandleEx(original.get(), FileBasicInfo, &basic,
                                                           sizeof basic)) {
      *error = static_cast<Error>(GetLastError());
      return nullptr;
    }
    const DWORD attributes = basic.FileAttributes & kKeptAttributes;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++temp_counter_);
      ScopedHandle handle(CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                                      kShareAll, nullptr, CREATE_NEW,
                                      attributes | FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!handle.valid()) {
        *error = static_cast<Error>(GetLastError());
        if (*error == ERROR_FILE_EXISTS) continue;
        return nullptr;  // the folder takes no new file
      }
      if ((*error = CopyAccessControl(original.get(), handle.get()))) {
        handle.reset();
        DeleteFileA(temp.c_str());
        return nullptr;
      }
      *temp_path = temp;
      return Wrap(std::move(handle), error);
    }
    *error = ERROR_FILE_EXISTS;
    return nullptr;
  }

  Error Replace(const std::string& from, const std::string& to) override {
    Error error = kNoError;
    for (int attempt = 0;; ++attempt) {
      error = RenameReplacing(from, to);
      if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
          error == ERROR_INVALID_FUNCTION) {
        error = ReplaceByMovingAside(from, to);
      }
      if (error == kNoError || !MayPass(error) || attempt == kReplaceRetries) return error;
      Sleep(kRetryPauseMs * (attempt + 1));
    }
  }

  Error SyncFolder(const std::string& path) override {
    std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    if (folder.empty()) folder = ".";
    ScopedHandle handle = OpenHandle(folder, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle.valid()) return static_cast<Error>(GetLastError());
    return Check(FlushFileBuffers(handle.get()));
  }

  Error Remove(const std::string& path) override { return Check(DeleteFileA(path.c_str())); }

 private:
  // Where the system has no POSIX rename: the held file is moved aside under
  // a name of its own (moving a file held with delete sharing works on every
  // Windows), the new one moved in, and the old one deleted, which takes
  // effect once its last holder lets it go. When the new file cannot be
  // moved in, the old one goes back.
  Error ReplaceByMovingAside(const std::string& from, const std::string& to) {
    const std::string aside = to + "." + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(++temp_counter_) + ".old";
    if (!MoveFileExA(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      Error error = static_cast<Error>(GetLastError());
      // No file to move aside: there is nothing to replace.
      if (!IsNotFound(error)) return error;
      return Check(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
    }
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      Error error = static_cast<Error>(GetLastError());
      MoveFileExA(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
      return error;
    }
    DeleteFileA(aside.c_str());  // the new content is in place whatever this says
    return kNoError;
  }

  unsigned temp_counter_ = 0;
};

}  // namespace

FileSystem* FileSystem::Default() {
  // Never destroyed: the library's open files are closed at unloading, by a
  // destructor function that may run after a static object here is gone.
  static WindowsFileSystem* windows = new WindowsFileSystem;
  return windows;
}

}  // namespace record_store
