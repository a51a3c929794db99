// A file held in memory, for the reader and writer of the database model.
#ifndef RECORD_STORE_TESTS_MEMORY_FILE_H_
#define RECORD_STORE_TESTS_MEMORY_FILE_H_

#include <algorithm>
#include <cstring>
#include <string>

#include "record_store/file_system.h"

namespace record_store {

class MemoryFile : public File {
 public:
  explicit MemoryFile(std::string bytes = "") : bytes_(std::move(bytes)) {}

  const std::string& Contents() const { return bytes_; }

  bool ReadAt(uint64_t offset, const IoPiece* pieces, int count) override {
    for (int i = 0; i < count; ++i) {
      if (offset > bytes_.size() || bytes_.size() - offset < pieces[i].size) return false;
      std::memcpy(pieces[i].data, bytes_.data() + offset, pieces[i].size);
      offset += pieces[i].size;
    }
    return true;
  }

  bool WriteAt(uint64_t offset, const IoPiece* pieces, int count) override {
    for (int i = 0; i < count; ++i) {
      if (bytes_.size() < offset + pieces[i].size) bytes_.resize(offset + pieces[i].size);
      std::memcpy(&bytes_[offset], pieces[i].data, pieces[i].size);
      offset += pieces[i].size;
    }
    return true;
  }

  bool Size(uint64_t* size) override {
    *size = bytes_.size();
    return true;
  }

  bool Reserve(uint64_t size) override {
    bytes_.resize(std::max<uint64_t>(size, bytes_.size()));
    return true;
  }

  bool Truncate(uint64_t size) override {
    bytes_.resize(size);
    return true;
  }

  bool SyncData() override { return true; }

 private:
  std::string bytes_;
};

}  // namespace record_store

#endif  // RECORD_STORE_TESTS_MEMORY_FILE_H_
