#include "record_store/pdb_file.h"

#include <algorithm>
#include <utility>

#include "record_store/result_code.h"

namespace record_store {

PDBFile::PDBFile(FileSystem* fs, std::string path, std::unique_ptr<File> file, int handle)
    : fs_(fs), path_(std::move(path)), handle_(handle), file_(std::move(file)) {}

PDBFile::~PDBFile() = default;

std::unique_ptr<PDBFile> PDBFile::OpenExisting(FileSystem* fs, const std::string& name,
                                               int handle) {
  bool missing = false;
  std::unique_ptr<File> file = fs->OpenExisting(name, &missing);
  if (file == nullptr) return nullptr;
  std::string path = fs->FullPath(name);
  if (path.empty()) return nullptr;
  return std::unique_ptr<PDBFile>(new PDBFile(fs, std::move(path), std::move(file), handle));
}

std::unique_ptr<PDBFile> PDBFile::CreateOrEmpty(FileSystem* fs, const std::string& name,
                                                int handle) {
  std::unique_ptr<File> file = fs->CreateOrEmpty(name);
  if (file == nullptr) return nullptr;
  std::string path = fs->FullPath(name);
  if (path.empty()) return nullptr;
  return std::unique_ptr<PDBFile>(new PDBFile(fs, std::move(path), std::move(file), handle));
}

int PDBFile::Read() { return database_.ReadFrom(*file_) ? kDone : kReadFailed; }

int PDBFile::Write() {
  // The file must be writable by us, as for a rewrite in place.
  bool missing = false;
  std::unique_ptr<File> target = fs_->OpenExisting(path_, &missing);
  if (target == nullptr) {
    if (!missing) return kCannotOpen;
    // The file is gone: there is nothing to keep, so make it anew, and leave
    // nothing behind if that fails.
    target = fs_->CreateOrEmpty(path_);
    if (target == nullptr) return kCannotOpen;
    if (!database_.WriteTo(*target) || !target->SyncData()) {
      target.reset();
      fs_->Remove(path_);
      return kWriteFailed;
    }
    fs_->SyncFolder(path_);
    file_ = std::move(target);
    return kDone;
  }

  std::string temp_path;
  std::unique_ptr<File> temp = fs_->CreateTempBeside(path_, &temp_path);
  if (temp == nullptr) return WriteInPlace(std::move(target));  // the folder takes no new file
  // The new content is on the disk before it takes the old one's place, and
  // the folder after, so that a power loss leaves the old file or the new
  // one, never an empty one.
  if (!database_.WriteTo(*temp) || !temp->SyncData() || !fs_->Replace(temp_path, path_)) {
    temp.reset();
    fs_->Remove(temp_path);
    return kWriteFailed;
  }
  // The new content is in place; a folder that cannot be synced (some file
  // systems refuse it) leaves its durability to the file system, as SQLite
  // does, rather than report a write that did happen as failed.
  fs_->SyncFolder(path_);
  file_ = std::move(temp);
  return kDone;
}

int PDBFile::WriteInPlace(std::unique_ptr<File> target) {
  // Nothing of the old content is touched until room for the whole new
  // content is certain: a full disk or a file-size limit shows here.
  uint64_t old_size = 0;
  if (!target->Size(&old_size)) return kWriteFailed;
  const uint64_t new_size = database_.ImageSize();
  if (!target->Reserve(std::max(old_size, new_size))) {
    // A reservation that failed part way may have made the file longer.
    return target->Truncate(old_size) ? kWriteFailed : kWriteDamaged;
  }
  if (!database_.WriteTo(*target) || !target->Truncate(new_size) || !target->SyncData()) {
    return kWriteDamaged;
  }
  file_ = std::move(target);
  return kDone;
}

}  // namespace record_store
