#include "record_store/pdb_file.h"

#include <algorithm>
#include <utility>

#include "record_store/result_code.h"

namespace record_store {

PDBFile::PDBFile(FileSystem* fs, std::string path, std::unique_ptr<File> file, FileId id,
                 int handle)
    : fs_(fs), path_(std::move(path)), handle_(handle), file_(std::move(file)), id_(id) {}

PDBFile::~PDBFile() = default;

int PDBFile::Read(Error* cause) { return database_.ReadFrom(*file_, cause) ? kDone : kReadFailed; }

int PDBFile::Write(Error* cause) {
  // The file must be writable by us, as for a rewrite in place.
  std::unique_ptr<File> target = fs_->OpenExisting(path_, cause);
  if (target == nullptr) return IsNotFound(*cause) ? WriteMissing(cause) : kCannotOpen;

  std::string temp_path;
  std::unique_ptr<File> temp = fs_->CreateTempBeside(path_, &temp_path, cause);
  if (temp == nullptr) {
    return WriteInPlace(std::move(target), cause);  // the folder takes no new file
  }
  // The new content is on the disk before it takes the old one's place, and
  // the folder after, so that a power loss leaves the old file or the new
  // one, never an empty one. The identity moves with the file when it is
  // renamed.
  FileId temp_id;
  if ((*cause = temp->Id(&temp_id)) || !database_.WriteTo(*temp, cause) ||
      (*cause = temp->SyncData()) || (*cause = fs_->Replace(temp_path, path_))) {
    temp.reset();
    fs_->Remove(temp_path);  // its own failure would hide the cause that matters
    return kWriteFailed;
  }
  // The new content is in place; a folder that cannot be synced (some file
  // systems refuse it) leaves its durability to the file system, as SQLite
  // does, rather than report a write that did happen as failed.
  fs_->SyncFolder(path_);
  file_ = std::move(temp);
  id_ = temp_id;
  return kDone;
}

int PDBFile::WriteMissing(Error* cause) {
  // There is nothing to keep, so make the file anew, and leave nothing
  // behind if that fails.
  std::unique_ptr<File> target = fs_->OpenAlways(path_, cause);
  if (target == nullptr) return kCannotOpen;
  FileId id;
  if ((*cause = target->Id(&id)) || (*cause = target->Truncate(0))) return kCannotOpen;
  if (!database_.WriteTo(*target, cause) || (*cause = target->SyncData())) {
    target.reset();
    fs_->Remove(path_);
    return kWriteFailed;
  }
  fs_->SyncFolder(path_);
  file_ = std::move(target);
  id_ = id;
  return kDone;
}

int PDBFile::WriteInPlace(std::unique_ptr<File> target, Error* cause) {
  // Nothing of the old content is touched until room for the whole new
  // content is certain: a full disk or a file-size limit shows here.
  uint64_t old_size = 0;
  if ((*cause = target->Size(&old_size))) return kWriteFailed;
  const uint64_t new_size = database_.ImageSize();
  if ((*cause = target->Reserve(std::max(old_size, new_size)))) {
    // A reservation that failed part way may have made the file longer.
    return target->Truncate(old_size) == kNoError ? kWriteFailed : kWriteDamaged;
  }
  if (!database_.WriteTo(*target, cause) || (*cause = target->Truncate(new_size)) ||
      (*cause = target->SyncData())) {
    return kWriteDamaged;
  }
  file_ = std::move(target);
  return kDone;
}

}  // namespace record_store
