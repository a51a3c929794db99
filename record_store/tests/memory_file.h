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

  bool ReadAt(uint64_t offset, void* data, size_t size) override {
    if (offset > bytes_.size() || bytes_.size() - offset < size) return false;
    if (size > 0) std::memcpy(data, bytes_.data() + offset, size);
    return true;
  }

  bool WriteAt(uint64_t offset, const void* data, size_t size) override {
    if (bytes_.size() < offset + size) bytes_.resize(offset + size);
    if (size > 0) std::memcpy(&bytes_[offset], data, size);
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
