// One open record database file: its database in memory, its handle and the
// file open on it.
#ifndef RECORD_STORE_PDB_FILE_H_
#define RECORD_STORE_PDB_FILE_H_

#include <memory>
#include <string>

#include "record_store/file_system.h"
#include "record_store/pdb_database.h"

namespace record_store {

class PDBFile {
 public:
  // `file` is open on `path`, a full path (FileSystem::FullPath), so that
  // every later operation addresses this file whatever the current folder
  // is then; `id` is its identity.
  PDBFile(FileSystem* fs, std::string path, std::unique_ptr<File> file, FileId id, int handle);
  virtual ~PDBFile();  // closes the file; nothing is written

  PDBFile(const PDBFile&) = delete;
  PDBFile& operator=(const PDBFile&) = delete;

  PDBDatabase& database() { return database_; }
  int handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // The identity of the file the handle addresses; a write that replaces
  // the file gives it the new file's.
  const FileId& id() const { return id_; }

  int Read(Error* cause);  // 0 or 8

  // Stores the database in the file (0, 9, 10 or 100). The new content goes
  // to a temporary file beside it, which is synced and then replaces the
  // file (keeping its permissions); the folder is synced after. Where the
  // folder takes no new file, the file is rewritten in place once room for
  // the whole new content is reserved. On 9 and 100 the file is as it was;
  // on 10 a rewrite in place failed part way and the file's content is lost.
  // The database and the handle always stay as they were, so a later write
  // may succeed. On failure *cause is the error of the step that failed.
  int Write(Error* cause);

 private:
  // Rewrites `target`, the file open on path_.
  int WriteInPlace(std::unique_ptr<File> target, Error* cause);
  // Makes the file anew where it has gone since it was opened.
  int WriteMissing(Error* cause);

  FileSystem* const fs_;
  const std::string path_;
  PDBDatabase database_;
  int handle_;
  std::unique_ptr<File> file_;
  FileId id_;
};

}  // namespace record_store

#endif  // RECORD_STORE_PDB_FILE_H_
