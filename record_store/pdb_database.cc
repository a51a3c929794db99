#include "record_store/pdb_database.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/coding.h"
#include "record_store/result_code.h"

namespace record_store {

using base::DecodeFixed32BE;
using base::EncodeFixed32BE;

namespace {

// Entry layout (8 bytes, entry i at byte 78 + 8 * i):
//   OFFSET  SIZE  DESCRIPTION
//      0     4    data offset, from the start of the file
//      4     1    record attributes (written 0, not read)
//      5     3    unique ID (written i + 1, not read)
constexpr size_t kEntryOffsetField = 0;
constexpr size_t kEntryIdField = 4;  // attribute byte and 24-bit ID as one word

// Records move to and from the file in batches of 1 MiB through one staging
// buffer: few system calls (far larger single writes were measured several
// times slower on Linux), and the kernel copies into or out of one reused
// buffer. Reading and writing straight from the records' own scattered
// buffers (vector I/O) was measured several times slower on the first save
// or read of a process, the usual case: 65 MB written in 0.15 s against
// 0.02 s, the copy included.
constexpr size_t kBatchBytes = size_t{1} << 20;

}  // namespace

PDBDatabase::PDBDatabase() = default;
PDBDatabase::~PDBDatabase() = default;

int PDBDatabase::Append(std::unique_ptr<PDBRecord> record) {
  if (records_.size() >= kMaxRecords) return kDatabaseFull;
  records_.push_back(std::move(record));
  header_.SetRecordCount(Count());
  return kDone;
}

int PDBDatabase::Insert(uint32_t index, std::unique_ptr<PDBRecord> record) {
  if (records_.size() >= kMaxRecords) return kDatabaseFull;
  if (index >= Count()) return kIndexOutOfRange;
  records_.insert(records_.begin() + index, std::move(record));
  header_.SetRecordCount(Count());
  return kDone;
}

int PDBDatabase::Remove(uint32_t index) {
  if (index >= Count()) return kIndexOutOfRange;
  records_.erase(records_.begin() + index);
  header_.SetRecordCount(Count());
  return kDone;
}

int PDBDatabase::Get(uint32_t index, PDBRecord** record) const {
  if (index >= Count()) return kIndexOutOfRange;
  *record = records_[index].get();
  return kDone;
}

bool PDBDatabase::ReadFrom(File& file, Error* cause) {
  Error ignored;
  Error& error = cause ? *cause : ignored;
  const Error bad_format = ErrorFor(Cause::kBadFormat);
  uint64_t file_length = 0;
  if ((error = file.Size(&file_length))) return false;

  uint8_t image[PDBHeader::kSize];
  if (file_length < sizeof(image)) {
    error = ErrorFor(Cause::kEndOfFile);
    return false;
  }
  if ((error = file.ReadAt(0, image, sizeof(image)))) return false;
  PDBHeader file_header(header_);
  file_header.SetImage(image);
  const uint32_t n = file_header.GetRecordCount();

  // The whole entry table, checked against the file before anything is
  // allocated for the records.
  const uint64_t table_length = uint64_t{kEntrySize} * n;
  if (file_length < PDBHeader::kSize + table_length) {
    error = ErrorFor(Cause::kEndOfFile);
    return false;
  }
  try {
    std::vector<uint8_t> table(table_length);
    if (n > 0 && (error = file.ReadAt(PDBHeader::kSize, table.data(), table.size()))) return false;
    std::vector<uint32_t> offsets(n);
    for (uint32_t i = 0; i < n; ++i) {
      offsets[i] = DecodeFixed32BE(&table[kEntrySize * i + kEntryOffsetField]);
    }
    std::vector<uint32_t> lengths(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t end = i + 1 < n ? offsets[i + 1] : file_length;
      if (offsets[i] > file_length || end < offsets[i] || end > file_length ||
          end - offsets[i] > PDBRecord::kMaxLength) {
        error = bad_format;
        return false;
      }
      lengths[i] = static_cast<uint32_t>(end - offsets[i]);
    }

    // Records beyond the capacity are not added (only possible when records
    // were held before the read).
    const uint32_t wanted = std::min<uint32_t>(n, kMaxRecords - Count());
    std::vector<std::unique_ptr<PDBRecord>> added;
    added.reserve(wanted);
    // The records lie one after another from the first data offset on;
    // whatever lies between the entry table and it is skipped.
    uint64_t position = n > 0 ? offsets[0] : 0;
    uint64_t remaining = 0;
    for (uint32_t i = 0; i < wanted; ++i) remaining += lengths[i];
    std::vector<uint8_t> staging(std::min<uint64_t>(remaining, kBatchBytes));
    size_t at = 0;    // staging[at, held) is read but not yet placed
    size_t held = 0;
    for (uint32_t i = 0; i < wanted; ++i) {
      auto record = std::make_unique<PDBRecord>();
      uint8_t* data = record->Allocate(lengths[i]);
      for (size_t placed = 0; placed < lengths[i];) {
        if (at == held) {
          held = static_cast<size_t>(std::min<uint64_t>(remaining, staging.size()));
          if ((error = file.ReadAt(position, staging.data(), held))) return false;
          position += held;
          remaining -= held;
          at = 0;
        }
        const size_t take = std::min<size_t>(lengths[i] - placed, held - at);
        std::memcpy(data + placed, &staging[at], take);
        placed += take;
        at += take;
      }
      added.push_back(std::move(record));
    }
    // The last step that can fail: nothing held changes before it.
    records_.reserve(records_.size() + added.size());
    header_ = file_header;
    for (auto& record : added) records_.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    // A file can ask for up to 4 GB; running short is a failed read.
    error = ErrorFor(Cause::kOutOfMemory);
    return false;
  }
  header_.SetRecordCount(Count());
  error = kNoError;
  return true;
}

uint64_t PDBDatabase::ImageSize() const {
  uint64_t size = PDBHeader::kSize + uint64_t{kEntrySize} * Count();
  for (const auto& record : records_) size += record->length();
  return size;
}

bool PDBDatabase::WriteTo(File& file, Error* cause) {
  Error ignored;
  Error& error = cause ? *cause : ignored;
  const uint32_t n = Count();
  header_.SetRecordCount(n);

  std::vector<uint8_t> head;
  std::vector<uint8_t> staging;
  try {
    head.resize(PDBHeader::kSize + kEntrySize * n);
    staging.resize(std::min<uint64_t>(ImageSize(), kBatchBytes));
  } catch (const std::bad_alloc&) {
    error = ErrorFor(Cause::kOutOfMemory);
    return false;  // before the first byte is written
  }
  std::memcpy(head.data(), header_.image(), PDBHeader::kSize);
  // At most 65535 records of 65000 bytes: every offset fits in 32 bits.
  uint32_t offset = static_cast<uint32_t>(head.size());
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* entry = &head[PDBHeader::kSize + kEntrySize * i];
    EncodeFixed32BE(entry + kEntryOffsetField, offset);
    EncodeFixed32BE(entry + kEntryIdField, i + 1);  // attributes 0, then the 24-bit ID
    offset += records_[i]->length();
  }

  uint64_t position = 0;
  size_t used = 0;
  auto flush = [&] {
    if (used > 0 && (error = file.WriteAt(position, staging.data(), used))) return false;
    position += used;
    used = 0;
    return true;
  };
  auto put = [&](const uint8_t* data, size_t length) {
    while (length > 0) {
      const size_t take = std::min(length, staging.size() - used);
      std::memcpy(&staging[used], data, take);
      used += take;
      data += take;
      length -= take;
      if (used == staging.size() && !flush()) return false;
    }
    return true;
  };
  if (!put(head.data(), head.size())) return false;
  for (const auto& record : records_) {
    if (!put(record->data(), record->length())) return false;
  }
  return flush();
}

}  // namespace record_store
