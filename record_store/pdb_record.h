// One record of a database: an opaque run of bytes that the record owns.
#ifndef RECORD_STORE_PDB_RECORD_H_
#define RECORD_STORE_PDB_RECORD_H_

#include <cstdint>
#include <memory>

namespace record_store {

class PDBRecord {
 public:
  static constexpr uint32_t kMaxLength = 65000;

  PDBRecord();
  virtual ~PDBRecord();

  PDBRecord(const PDBRecord&) = delete;
  PDBRecord& operator=(const PDBRecord&) = delete;

  // Copies `length` bytes from `data` (null allowed when length is 0),
  // replacing what the record held. Returns 0, or 6 with the record
  // unchanged when length is above kMaxLength.
  int SetData(const void* data, uint32_t length);

  // Gives the record `length` bytes of its own, contents unspecified, for the
  // reader to fill in place. Null when length is above kMaxLength.
  uint8_t* Allocate(uint32_t length);

  // The record's own bytes; they stay at this address until the record gets
  // new data or is destroyed. Null only while the record is new.
  uint8_t* data() const { return data_.get(); }
  uint32_t length() const { return length_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t length_ = 0;
};

}  // namespace record_store

#endif  // RECORD_STORE_PDB_RECORD_H_
