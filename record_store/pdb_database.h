// A record database in memory: a header and an ordered list of records, with
// the reader that fills it from a file and the writer that stores it.
#ifndef RECORD_STORE_PDB_DATABASE_H_
#define RECORD_STORE_PDB_DATABASE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "record_store/file_system.h"
#include "record_store/pdb_header.h"
#include "record_store/pdb_record.h"

namespace record_store {

class PDBDatabase {
 public:
  static constexpr uint32_t kMaxRecords = 65535;
  static constexpr size_t kEntrySize = 8;

  PDBDatabase();  // a new header and no records
  virtual ~PDBDatabase();

  PDBDatabase(const PDBDatabase&) = delete;
  PDBDatabase& operator=(const PDBDatabase&) = delete;

  PDBHeader& header() { return header_; }
  const PDBHeader& header() const { return header_; }

  // List operations. Each keeps the header's record count equal to Count().
  // Records are held by pointer: moving them never moves their bytes.
  int Append(std::unique_ptr<PDBRecord> record);                  // 0 or 1
  int Insert(uint32_t index, std::unique_ptr<PDBRecord> record);  // 0, 1 or 2
  int Remove(uint32_t index);                                     // 0 or 2
  int Get(uint32_t index, PDBRecord** record) const;              // 0 or 2
  uint32_t Count() const { return static_cast<uint32_t>(records_.size()); }

  // Reads the database file `file`: the header is replaced by the
  // file's and the file's records are appended to those held (as many as
  // the capacity leaves room for). The whole entry table is checked against
  // the file's length before any record is read: an entry table cut short,
  // offsets that decrease or lie past the end, and records longer than
  // PDBRecord::kMaxLength fail the read. On failure the database is left
  // exactly as it was, and *cause (when given) says why: the file layer's
  // error, or the platform's number for a file that ends early, is no
  // database or asks for more memory than there is (ErrorFor).
  bool ReadFrom(File& file, Error* cause = nullptr);

  // The number of bytes WriteTo writes.
  uint64_t ImageSize() const;

  // Writes the database from byte 0 of `file`: header, entry table (offsets,
  // attributes 0, unique IDs 1..n), records. Bytes the file holds past the
  // image are left for the caller to cut. Returns false unless every byte
  // was handed to the file, with *cause (when given) saying why.
  bool WriteTo(File& file, Error* cause = nullptr);

 private:
  PDBHeader header_;
  std::vector<std::unique_ptr<PDBRecord>> records_;
};

}  // namespace record_store

#endif  // RECORD_STORE_PDB_DATABASE_H_
