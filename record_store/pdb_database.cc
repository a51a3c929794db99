#include "record_store/pdb_database.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "record_store/coding.h"
#include "record_store/result_code.h"

namespace record_store {

namespace {

// Entry layout (8 bytes, entry i at byte 78 + 8 * i):
//   OFFSET  SIZE  DESCRIPTION
//      0     4    data offset, from the start of the file
//      4     1    record attributes (written 0, not read)
//      5     3    unique ID (written i + 1, not read)
constexpr size_t kEntryOffsetField = 0;
constexpr size_t kEntryIdField = 4;  // attribute byte and 24-bit ID as one word

// Records move to and from the file in batches of pieces pointing straight
// at their bytes: few system calls and no copy through a staging buffer. A
// batch ends at about 1 MiB: far larger single writes were measured several
// times slower on Linux.
constexpr int kMaxBatch = 1024;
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

bool PDBDatabase::ReadFrom(File& file) {
  uint64_t file_length = 0;
  if (!file.Size(&file_length)) return false;

  uint8_t image[PDBHeader::kSize];
  IoPiece image_piece{image, sizeof(image)};
  if (file_length < sizeof(image) || !file.ReadAt(0, &image_piece, 1)) return false;
  PDBHeader file_header(header_);
  file_header.SetImage(image);
  const uint32_t n = file_header.GetRecordCount();

  // The whole entry table, checked against the file before anything is
  // allocated for the records.
  const uint64_t table_length = uint64_t{kEntrySize} * n;
  if (file_length < PDBHeader::kSize + table_length) return false;
  std::vector<uint8_t> table(table_length);
  IoPiece table_piece{table.data(), table.size()};
  if (n > 0 && !file.ReadAt(PDBHeader::kSize, &table_piece, 1)) return false;
  std::vector<uint32_t> offsets(n);
  for (uint32_t i = 0; i < n; ++i) {
    offsets[i] = DecodeFixed32BE(&table[kEntrySize * i + kEntryOffsetField]);
  }
  std::vector<uint32_t> lengths(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t end = i + 1 < n ? offsets[i + 1] : file_length;
    if (offsets[i] > file_length || end < offsets[i] || end > file_length) return false;
    if (end - offsets[i] > PDBRecord::kMaxLength) return false;
    lengths[i] = static_cast<uint32_t>(end - offsets[i]);
  }

  // Records beyond the capacity are not added (only possible when records
  // were held before the read).
  const uint32_t wanted = std::min<uint32_t>(n, kMaxRecords - Count());
  std::vector<std::unique_ptr<PDBRecord>> added;
  try {
    added.reserve(wanted);
    // The records lie one after another from the first data offset on;
    // whatever lies between the entry table and it is skipped.
    uint64_t position = n > 0 ? offsets[0] : 0;
    IoPiece batch[kMaxBatch];
    uint32_t next = 0;
    while (next < wanted) {
      int count = 0;
      size_t bytes = 0;
      while (next < wanted && count < kMaxBatch && bytes < kBatchBytes) {
        auto record = std::make_unique<PDBRecord>();
        uint8_t* data = record->Allocate(lengths[next]);
        if (lengths[next] > 0) batch[count++] = IoPiece{data, lengths[next]};
        bytes += lengths[next];
        added.push_back(std::move(record));
        ++next;
      }
      if (count > 0 && !file.ReadAt(position, batch, count)) return false;
      position += bytes;
    }
  } catch (const std::bad_alloc&) {
    return false;  // a file can ask for up to 4 GB; running short is a failed read
  }

  header_ = file_header;
  records_.reserve(records_.size() + added.size());
  for (auto& record : added) records_.push_back(std::move(record));
  header_.SetRecordCount(Count());
  return true;
}

uint64_t PDBDatabase::ImageSize() const {
  uint64_t size = PDBHeader::kSize + uint64_t{kEntrySize} * Count();
  for (const auto& record : records_) size += record->length();
  return size;
}

bool PDBDatabase::WriteTo(File& file) {
  const uint32_t n = Count();
  header_.SetRecordCount(n);

  std::vector<uint8_t> head;
  try {
    head.resize(PDBHeader::kSize + kEntrySize * n);
  } catch (const std::bad_alloc&) {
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

  IoPiece batch[kMaxBatch];
  int count = 0;
  batch[count++] = IoPiece{head.data(), head.size()};
  uint64_t position = 0;
  size_t bytes = head.size();
  for (uint32_t i = 0; i <= n; ++i) {
    if (count == kMaxBatch || bytes >= kBatchBytes || (i == n && count > 0)) {
      if (!file.WriteAt(position, batch, count)) return false;
      position += bytes;
      count = 0;
      bytes = 0;
    }
    if (i < n && records_[i]->length() > 0) {
      batch[count++] = IoPiece{records_[i]->data(), records_[i]->length()};
      bytes += records_[i]->length();
    }
  }
  return true;
}

}  // namespace record_store
