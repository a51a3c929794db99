#include "record_store/pdb_file_table.h"

#include <utility>

#include "record_store/result_code.h"

namespace record_store {

PDBFileTable::PDBFileTable() = default;
PDBFileTable::~PDBFileTable() = default;

PDBFile* PDBFileTable::Find(int handle) {
  auto name = handles_.find(handle);
  if (name == handles_.end()) return nullptr;
  auto file = files_.find(name->second);
  return file == files_.end() ? nullptr : file->second.get();
}

int PDBFileTable::Open(const char* name, int* handle) {
  auto open = files_.find(name);
  if (open != files_.end()) {
    *handle = open->second->handle();
    return kDone;
  }
  int fd = PDBFile::OpenExisting(name);
  if (fd < 0) return kCannotOpen;
  auto file = std::make_unique<PDBFile>(fd, ++handle_counter_);
  *handle = file->handle();
  handles_[file->handle()] = name;
  files_[name] = std::move(file);
  return kDone;
}

int PDBFileTable::Create(const char* name, const char* creator, const char* database_name,
                         const char* type, int* handle) {
  auto open = files_.find(name);
  if (open != files_.end()) {
    *handle = open->second->handle();
    return kDone;
  }
  int fd = PDBFile::CreateOrEmpty(name);
  if (fd < 0) return kCannotOpen;
  auto file = std::make_unique<PDBFile>(fd, ++handle_counter_);
  // Each refused value keeps its default; the last refusal gives the result.
  int result = kDone;
  PDBHeader& header = file->database().header();
  if (int code = header.SetCreator(creator)) result = code;
  if (int code = header.SetName(database_name)) result = code;
  if (int code = header.SetType(type)) result = code;
  *handle = file->handle();
  handles_[file->handle()] = name;
  files_[name] = std::move(file);
  return result;
}

int PDBFileTable::Read(int handle) {
  PDBFile* file = Find(handle);
  return file ? file->Read() : kHandleNotFound;
}

int PDBFileTable::Write(int handle) {
  PDBFile* file = Find(handle);
  return file ? file->Write(handles_[handle]) : kHandleNotFound;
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
