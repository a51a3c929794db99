#include "record_store/pdb_file_table.h"

#include <utility>

#include "record_store/result_code.h"

namespace record_store {

PDBFileTable::PDBFileTable(FileSystem* fs) : fs_(fs) {}
PDBFileTable::~PDBFileTable() = default;

PDBFile* PDBFileTable::Find(int handle) {
  auto name = handles_.find(handle);
  if (name == handles_.end()) return nullptr;
  auto file = files_.find(name->second);
  return file == files_.end() ? nullptr : file->second.get();
}

void PDBFileTable::Register(const std::string& key, std::unique_ptr<PDBFile> file) {
  const int handle = file->handle();
  auto entry = handles_.emplace(handle, key).first;
  try {
    files_.emplace(key, std::move(file));
  } catch (...) {
    handles_.erase(entry);
    throw;
  }
  handle_counter_ = handle;
}

int PDBFileTable::Open(const char* name, int* handle) {
  const std::string key = fs_->NameKey(name);
  auto open = files_.find(key);
  if (open != files_.end()) {
    *handle = open->second->handle();
    return kDone;
  }
  std::unique_ptr<PDBFile> file = PDBFile::OpenExisting(fs_, name, handle_counter_ + 1);
  if (file == nullptr) return kCannotOpen;
  const int number = file->handle();
  Register(key, std::move(file));
  *handle = number;
  return kDone;
}

int PDBFileTable::Create(const char* name, const char* creator, const char* database_name,
                         const char* type, int* handle) {
  const std::string key = fs_->NameKey(name);
  auto open = files_.find(key);
  if (open != files_.end()) {
    *handle = open->second->handle();
    return kDone;
  }
  std::unique_ptr<PDBFile> file = PDBFile::CreateOrEmpty(fs_, name, handle_counter_ + 1);
  if (file == nullptr) return kCannotOpen;
  // Each refused value keeps its default; the last refusal gives the result.
  int result = kDone;
  PDBHeader& header = file->database().header();
  if (int code = creator ? header.SetCreator(creator) : kBadCreator) result = code;
  if (int code = database_name ? header.SetName(database_name) : kNameTooLong) result = code;
  if (int code = type ? header.SetType(type) : kBadType) result = code;
  const int number = file->handle();
  Register(key, std::move(file));
  *handle = number;
  return result;
}

int PDBFileTable::Read(int handle) {
  PDBFile* file = Find(handle);
  return file ? file->Read() : kHandleNotFound;
}

int PDBFileTable::Write(int handle) {
  PDBFile* file = Find(handle);
  return file ? file->Write() : kHandleNotFound;
}

int PDBFileTable::Close(int handle) {
  auto name = handles_.find(handle);
  if (name == handles_.end()) return kHandleNotFound;
  files_.erase(name->second);
  handles_.erase(name);
  return kDone;
}

int PDBFileTable::Append(int handle, const void* data, int length) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return kHandleNotFound;
  auto record = std::make_unique<PDBRecord>();
  // A length below 0 counts as unsigned, far above the limit.
  if (int code = record->SetData(data, static_cast<uint32_t>(length))) return code;
  return file->database().Append(std::move(record));
}

int PDBFileTable::Insert(int handle, int index, const void* data, int length) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return kHandleNotFound;
  auto record = std::make_unique<PDBRecord>();
  if (int code = record->SetData(data, static_cast<uint32_t>(length))) return code;
  return file->database().Insert(static_cast<uint32_t>(index), std::move(record));
}

int PDBFileTable::Remove(int handle, int index) {
  PDBFile* file = Find(handle);
  return file ? file->database().Remove(static_cast<uint32_t>(index)) : kHandleNotFound;
}

void* PDBFileTable::Get(int handle, int index, int* length) {
  PDBFile* file = Find(handle);
  if (file == nullptr) return nullptr;
  PDBRecord* record = nullptr;
  if (file->database().Get(static_cast<uint32_t>(index), &record) != kDone) {
    *length = 0;
    return nullptr;
  }
  *length = static_cast<int>(record->length());
  return record->data();
}

}  // namespace record_store
