// One open record database file: its database in memory, its handle and the
// descriptor open on the file.
#ifndef RECORD_STORE_PDB_FILE_H_
#define RECORD_STORE_PDB_FILE_H_

#include <string>

#include "record_store/pdb_database.h"

namespace record_store {

class PDBFile {
 public:
  // Takes ownership of `fd`, open for reading and writing.
  PDBFile(int fd, int handle);
  virtual ~PDBFile();  // closes the file; nothing is written

  PDBFile(const PDBFile&) = delete;
  PDBFile& operator=(const PDBFile&) = delete;

  // The two open modes; -1 when the file does not open in that mode.
  static int OpenExisting(const std::string& name);
  static int CreateOrEmpty(const std::string& name);  // created, or cut to 0

  PDBDatabase& database() { return database_; }
  int handle() const { return handle_; }

  int Read();  // 0 or 8

  // Stores the database in the file called `name` (0, 9 or 100). The new
  // content goes to a temporary file beside it, which replaces the file
  // (keeping its permission bits) only once every byte of it is written and
  // flushed; where the folder takes no new file, the file is rewritten in
  // place. On 9 and 100 the database and the open file stay as they were.
  int Write(const std::string& name);

 private:
  // Rewrites the file open on `target` (our own descriptor on `name`).
  int WriteInPlace(int target);

  PDBDatabase database_;
  int handle_;
  int fd_;
};

}  // namespace record_store

#endif  // RECORD_STORE_PDB_FILE_H_
