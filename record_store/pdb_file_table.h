// The open files and their handles, and the operations the exports perform
// on them.
#ifndef RECORD_STORE_PDB_FILE_TABLE_H_
#define RECORD_STORE_PDB_FILE_TABLE_H_

#include <map>
#include <memory>
#include <string>

#include "record_store/pdb_file.h"

namespace record_store {

// Files are keyed by their name as the file system compares names
// (FileSystem::NameKey): on POSIX exactly as the caller passed it (byte by
// byte, no path normalisation), on Windows by full path, in any case. Handles count from 1 in the order of
// opening and are never used twice by one table; a failed opening takes no
// number. Destroying the table destroys every open file without writing it.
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
  // type is refused like a wrong one.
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

 private:
  PDBFile* Find(int handle);
  // Enters a file opened under `name` in both tables: all or nothing.
  void Register(const std::string& key, std::unique_ptr<PDBFile> file);

  FileSystem* const fs_;
  std::map<std::string, std::unique_ptr<PDBFile>> files_;
  std::map<int, std::string> handles_;
  int handle_counter_ = 0;
};

}  // namespace record_store

#endif  // RECORD_STORE_PDB_FILE_TABLE_H_
