/*
 * Maps integer handles to open PDBFile objects and turns each exported operation into a call on
 * the file or its database, keeping in error_ why the last call failed. Opening goes through
 * Enter, which asks the file for its FileId and hands back the handle of a file already open under
 * that identity; a new file takes the next number. Record calls find the handle, then pass the
 * database's code through Outcome, while Read and Write let the file layer fill error_ directly.
 */
#include "record_store/pdb_file_table.h"

#include <utility>

#include "record_store/result_code.h"

namespace record_store {

PDBFileTable::PDBFileTable(FileSystem* fs) : fs_(fs) {}
PDBFileTable::~PDBFileTable() = default;

PDBFile* PDBFileTable::Find(int handle) {
  auto file = files_.find(handle);
  return file == files_.end() ? nullptr : file->second.get();
}

// PDBFile::Write gives an entry the new file's identity when it replaces the file, so this looks
// at current identities, not those seen at opening.
PDBFile* PDBFileTable::FindId(const FileId& id) {
  // A host keeps a few files open: a look at each is cheaper than an index
  // that every write replacing a file would have to keep up.
  for (auto& entry : files_) {
    if (entry.second->id() == id) return entry.second.get();
  }
  return nullptr;
}

// Also used on success: Fail(kDone, kNoError) clears a cause left by an earlier failure.
int PDBFileTable::Fail(int code, Error cause) {
  error_ = cause;
  return code;
}

// Every refusal from a record operation, whatever its code, gets the same cause.
int PDBFileTable::Outcome(int code) {
  error_ = code == kDone ? kNoError : ErrorFor(Cause::kBadArgument);
  return code;
}

int PDBFileTable::Enter(const char* name, bool create, int* handle, PDBFile** entered) {
  *entered = nullptr;
  Error error = kNoError;
  std::unique_ptr<File> file =
      create ? fs_->OpenAlways(name, &error) : fs_->OpenExisting(name, &error);
  if (file == nullptr) return Fail(kCannotOpen, error);
  FileId id;
  if ((error = file->Id(&id))) return Fail(kCannotOpen, error);
  // This check comes before the truncation and FullPath, so reopening a file already held neither
  // empties it nor takes a handle number.
  if (PDBFile* open = FindId(id)) {
    *handle = open->handle();  // the file is not opened twice: `file` closes here
    return Fail(kDone, kNoError);
  }
  // Cut only now: a file already open must stay as it is.
  if (create && (error = file->Truncate(0))) return Fail(kCannotOpen, error);
  std::string path;
  if ((error = fs_->FullPath(name, &path))) return Fail(kCannotOpen, error);
  // The counter moves only once the entry is made, so a failed opening takes no number; with 1 and
  // 2 issued and 2 closed, the next file still gets 3.
  const int number = handle_counter_ + 1;
  auto entry = files_.emplace(
      number, std::make_unique<PDBFile>(fs_, std::move(path), std::move(file), id, number));
  handle_counter_ = number;
  *handle = number;
  *entered = entry.first->second.get();
  return Fail(kDone, kNoError);
}

int PDBFileTable::Open(const char* name, int* handle) {
  PDBFile* entered = nullptr;
  return Enter(name, /*create=*/false, handle, &entered);
}

int PDBFileTable::Create(const char* name, const char* creator, const char* database_name,
                         const char* type, int* handle) {
  PDBFile* created = nullptr;
  const int result = Enter(name, /*create=*/true, handle, &created);
  if (created == nullptr) return result;  // not opened, or open already and left alone
  // Each refused value keeps its default; the last refusal gives the result.
  int code = kDone;
  PDBHeader& header = created->database().header();
  // With a bad creator and a bad type, both keep their defaults, the name is set and the result is
  // kBadType.
  if (int refused = creator ? header.SetCreator(creator) : kBadCreator) code = refused;
  if (int refused = database_name ? header.SetName(database_name) : kNameTooLong) code = refused;
  if (int refused = type ? header.SetType(type) : kBadType) code = refused;
  return Outcome(code);
}

int PDBFileTable::Read(int handle) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return Fail(kHandleNotFound, ErrorFor(Cause::kBadHandle));
  // Cleared first so that a read that succeeds leaves no earlier cause behind.
  error_ = kNoError;
  return file->Read(&error_);
}

int PDBFileTable::Write(int handle) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return Fail(kHandleNotFound, ErrorFor(Cause::kBadHandle));
  error_ = kNoError;
  return file->Write(&error_);
}

int PDBFileTable::Close(int handle) {
  if (files_.erase(handle) == 0) return Fail(kHandleNotFound, ErrorFor(Cause::kBadHandle));
  return Fail(kDone, kNoError);
}

int PDBFileTable::Append(int handle, const void* data, int length) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return Fail(kHandleNotFound, ErrorFor(Cause::kBadHandle));
  auto record = std::make_unique<PDBRecord>();
  // A length below 0 counts as unsigned, far above the limit.
  if (int code = record->SetData(data, static_cast<uint32_t>(length))) return Outcome(code);
  return Outcome(file->database().Append(std::move(record)));
}

int PDBFileTable::Insert(int handle, int index, const void* data, int length) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return Fail(kHandleNotFound, ErrorFor(Cause::kBadHandle));
  auto record = std::make_unique<PDBRecord>();
  if (int code = record->SetData(data, static_cast<uint32_t>(length))) return Outcome(code);
  // A negative index also becomes a large unsigned value and is refused as out of range.
  return Outcome(file->database().Insert(static_cast<uint32_t>(index), std::move(record)));
}

int PDBFileTable::Remove(int handle, int index) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return Fail(kHandleNotFound, ErrorFor(Cause::kBadHandle));
  return Outcome(file->database().Remove(static_cast<uint32_t>(index)));
}

void* PDBFileTable::Get(int handle, int index, int* length) {
  PDBFile* file = Find(handle);
  if (file == nullptr) {
    error_ = ErrorFor(Cause::kBadHandle);
    return nullptr;
  }
  PDBRecord* record = nullptr;
  if (Outcome(file->database().Get(static_cast<uint32_t>(index), &record)) != kDone) {
    *length = 0;
    return nullptr;
  }
  *length = static_cast<int>(record->length());
  return record->data();
}

}  // namespace record_store
