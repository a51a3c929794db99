// A file held in memory, for the reader and writer of the database model.
#ifndef RECORD_STORE_TESTS_MEMORY_FILE_H_
#define RECORD_STORE_TESTS_MEMORY_FILE_H_

#include <algorithm>
#include <cstring>
#include <string>

#include "record_store/file_system.h"

namespace record_store {

// A File whose content is a std::string. Every operation succeeds except a read that runs past the
// end.
class MemoryFile : public File {
 public:
  explicit MemoryFile(std::string bytes = "") : bytes_(std::move(bytes)) {}

  const std::string& Contents() const { return bytes_; }

  // The whole range must lie inside the content. Testing offset first keeps size() - offset from
  // wrapping. Example: 10 bytes, offset 8, size 4 gives 2 < 4, so kEndOfFile.
  Error ReadAt(uint64_t offset, void* data, size_t size) override {
    if (offset > bytes_.size() || bytes_.size() - offset < size) {
      return ErrorFor(Cause::kEndOfFile);
    }
    // With size 0, memcpy is skipped, so data may be null.
    if (size > 0) std::memcpy(data, bytes_.data() + offset, size);
    return kNoError;
  }

  Error WriteAt(uint64_t offset, const void* data, size_t size) override {
    // Writing past the end grows the string, and any gap is filled with zero bytes.
    if (bytes_.size() < offset + size) bytes_.resize(offset + size);
    if (size > 0) std::memcpy(&bytes_[offset], data, size);
    return kNoError;
  }

  Error Size(uint64_t* size) override {
    *size = bytes_.size();
    return kNoError;
  }

  // Only grows; a smaller size leaves the content as it is.
  Error Reserve(uint64_t size) override {
    bytes_.resize(std::max<uint64_t>(size, bytes_.size()));
    return kNoError;
  }

  // Sets the size exactly, growing with zero bytes if needed.
  Error Truncate(uint64_t size) override {
    bytes_.resize(size);
    return kNoError;
  }

  // There is nothing to flush in memory.
  Error SyncData() override { return kNoError; }

  // Every memory file is a file of its own.
  Error Id(FileId* id) override {
    *id = {0, reinterpret_cast<uintptr_t>(this)};
    return kNoError;
  }

 private:
  // The whole file content, shown to checks through Contents().
  std::string bytes_;
};

}  // namespace record_store

#endif  // RECORD_STORE_TESTS_MEMORY_FILE_H_
