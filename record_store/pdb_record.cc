#include "record_store/pdb_record.h"

#include <cstring>

#include "record_store/result_code.h"

namespace record_store {

PDBRecord::PDBRecord() = default;
PDBRecord::~PDBRecord() = default;

int PDBRecord::SetData(const void* data, uint32_t length) {
  uint8_t* bytes = Allocate(length);
  if (bytes == nullptr) return kRecordTooLong;
  if (length > 0) std::memcpy(bytes, data, length);
  return kDone;
}

uint8_t* PDBRecord::Allocate(uint32_t length) {
  if (length > kMaxLength) return nullptr;
  // new[] of 0 bytes still gives a distinct address, so a record of length 0
  // has an address to hand out like any other.
  data_.reset(new uint8_t[length]);
  length_ = length;
  return data_.get();
}

}  // namespace record_store
