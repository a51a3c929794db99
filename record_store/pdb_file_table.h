// The open files and their handles, and the operations the exports perform
// on them.
#ifndef RECORD_STORE_PDB_FILE_TABLE_H_
#define RECORD_STORE_PDB_FILE_TABLE_H_

#include <map>
#include <memory>
#include <string>

#include "record_store/file_system.h"
#include "record_store/pdb_file.h"

namespace record_store {

// An open file is found again by what the system says it is (FileId, asked of
// the file once it is open), not by its name: a file reached through another
// spelling, a link, a junction or a mapped drive gives the handle it already
// has. Handles count from 1 in the order of opening and are never used twice
// by one table; a failed opening takes no number. Destroying the table
// destroys every open file without writing it.
class PDBFileTable {
 public:
  // Every file is opened and written through `fs`, which must outlive the
  // table.
  explicit PDBFileTable(FileSystem* fs = FileSystem::Default());
  ~PDBFileTable();

  PDBFileTable(const PDBFileTable&) = delete;
  PDBFileTable& operator=(const PDBFileTable&) = delete;

  int Open(const char* name, int* handle);  // 0 or 100
  // 0, 3, 4, 5 or 100. On 3, 4 and 5 the file is created and registered all
  // the same, with the refused field at its default; a null creator, name or
  // type is refused like a wrong one. A file already open gives its handle
  // and is left alone.
  int Create(const char* name, const char* creator, const char* database_name,
             const char* type, int* handle);
  int Read(int handle);   // 0, 8 or 200
  int Write(int handle);  // 0, 9, 10, 100 or 200
  int Close(int handle);  // 0 or 200; nothing is written
  int Append(int handle, const void* data, int length);              // 0, 1, 6 or 200
  int Insert(int handle, int index, const void* data, int length);   // 0, 1, 2, 6 or 200
  int Remove(int handle, int index);                                 // 0, 2 or 200
  // The record's bytes (valid until it is removed or its file closed), or
  // null. `length` is left alone when the handle is not found.
  void* Get(int handle, int index, int* length);

  // Why the last call failed (any result but 0, or null from Get): the
  // system's error of the file step that failed for 8, 9, 10 and 100;
  // Cause::kBadHandle for 200; Cause::kBadArgument for 1 to 6 and for an
  // index out of range in Get. Not meaningful after a call that succeeded.
  Error error() const { return error_; }

 private:
  PDBFile* Find(int handle);
  PDBFile* FindId(const FileId& id);
  // The failure `code` of the call, with its cause.
  int Fail(int code, Error cause);
  // The outcome of a record operation: its code, with the cause of a refusal.
  int Outcome(int code);
  // Opens `name` (created where missing when `create`, then cut to 0) and
  // enters it under the next handle, which goes to *handle and the new entry
  // to *entered; a file that is open already gives its handle, leaves it
  // alone and *entered null. 0 or 100.
  int Enter(const char* name, bool create, int* handle, PDBFile** entered);

  FileSystem* const fs_;
  std::map<int, std::unique_ptr<PDBFile>> files_;  // by handle
  int handle_counter_ = 0;
  Error error_ = kNoError;
};

}  // namespace record_store

#endif  // RECORD_STORE_PDB_FILE_TABLE_H_
