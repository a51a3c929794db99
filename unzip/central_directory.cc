#include "unzip/central_directory.h"

#include <cstdio>
#include <string>

#include "base/coding.h"
#include "base/scoped.h"

namespace unzip {

namespace {

// Zip numbers are little-endian. REQUIRES: the bytes are there.
const uint8_t* At(const std::string& b, size_t at) {
  return reinterpret_cast<const uint8_t*>(b.data()) + at;
}
uint32_t Decode16(const std::string& b, size_t at) { return base::DecodeFixed16LE(At(b, at)); }
uint32_t Decode32(const std::string& b, size_t at) { return base::DecodeFixed32LE(At(b, at)); }
uint64_t Decode64(const std::string& b, size_t at) { return base::DecodeFixed64LE(At(b, at)); }

// `size` bytes at `offset`, or "" when the file does not hold them.
std::string ReadAt(FILE* file, uint64_t offset, uint64_t size, uint64_t file_size) {
  if (offset > file_size || size > file_size - offset) return "";
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size == 0 || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(&bytes[0], 1, bytes.size(), file) != bytes.size()) {
    return "";
  }
  return bytes;
}

constexpr uint32_t kMax32 = 0xFFFFFFFFu;

}  // namespace

CentralDirectory ReadCentralDirectory(const char* path) {
  CentralDirectory directory;
  base::ScopedFile owned_file(std::fopen(path, "rb"));
  FILE* file = owned_file.get();
  if (file == nullptr) return directory;
  uint64_t file_size = 0;
  if (fseeko(file, 0, SEEK_END) == 0) {
    off_t end = ftello(file);
    if (end > 0) file_size = static_cast<uint64_t>(end);
  }

  // End record, the last 22 bytes before a comment of up to 65,535:
  //   OFFSET SIZE DESCRIPTION
  //        0    4 signature PK\5\6
  //       10    2 number of entries
  //       12    4 size of the central directory
  //       16    4 offset of the central directory
  //       20    2 comment length, the comment follows
  // The record taken is the one whose comment ends exactly at the end.
  constexpr uint64_t kEndRecord = 22;
  uint64_t tail_start = file_size > kEndRecord + 0xFFFF ? file_size - kEndRecord - 0xFFFF : 0;
  std::string tail = ReadAt(file, tail_start, file_size - tail_start, file_size);
  size_t end_at = std::string::npos;
  for (size_t at = tail.size() >= kEndRecord ? tail.size() - kEndRecord + 1 : 0; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") == 0 &&
        at + kEndRecord + Decode16(tail, at + 20) == tail.size()) {
      end_at = at;
      break;
    }
  }
  if (end_at == std::string::npos) return directory;
  directory.comment = tail.substr(end_at + kEndRecord);
  uint64_t size = Decode32(tail, end_at + 12);
  uint64_t offset = Decode32(tail, end_at + 16);

  // Zip64: a 20-byte locator just before the end record points at a zip64
  // end record, whose directory size and offset sit at 40 and 48.
  if ((size == kMax32 || offset == kMax32) && end_at >= 20 &&
      tail.compare(end_at - 20, 4, "PK\x06\x07") == 0) {
    std::string record = ReadAt(file, Decode64(tail, end_at - 20 + 8), 56, file_size);
    if (record.size() == 56 && record.compare(0, 4, "PK\x06\x06") == 0) {
      size = Decode64(record, 40);
      offset = Decode64(record, 48);
    }
  }
  std::string bytes = ReadAt(file, offset, size, file_size);
  owned_file.reset();

  // Central records:
  //   OFFSET SIZE DESCRIPTION
  //        0    4 signature PK\1\2
  //        8    2 general purpose flags
  //       10    2 compression method
  //       16    4 CRC-32
  //       20    4 compressed size (all ones: in the zip64 extra field)
  //       24    4 uncompressed size (likewise)
  //       28    2 name length, 30 extra length, 32 comment length
  //       42    4 offset of the local header (all ones: in the zip64 field)
  //       46    - name, extra field, comment
  constexpr size_t kRecord = 46;
  size_t at = 0;
  while (bytes.size() - at >= kRecord && bytes.compare(at, 4, "PK\x01\x02") == 0) {
    size_t name_length = Decode16(bytes, at + 28);
    size_t extra_length = Decode16(bytes, at + 30);
    size_t comment_length = Decode16(bytes, at + 32);
    if (bytes.size() - at - kRecord < name_length + extra_length + comment_length) break;
    CentralEntry entry{Decode32(bytes, at + 20), Decode32(bytes, at + 16)};
    entry.flags = static_cast<uint16_t>(Decode16(bytes, at + 8));
    entry.method = static_cast<uint16_t>(Decode16(bytes, at + 10));
    uint64_t local_offset = Decode32(bytes, at + 42);
    if (entry.compressed_size == kMax32 || local_offset == kMax32) {
      // Zip64 extra field (id 1): of uncompressed size, compressed size and
      // local header offset, in that order, it holds those that are all ones.
      size_t extra = at + kRecord + name_length;
      size_t extra_end = extra + extra_length;
      while (extra_end - extra >= 4) {
        size_t field_size = Decode16(bytes, extra + 2);
        if (extra_end - extra - 4 < field_size) break;
        if (Decode16(bytes, extra) == 1) {
          size_t next = 0;
          if (Decode32(bytes, at + 24) == kMax32) next += 8;
          if (entry.compressed_size == kMax32 && field_size >= next + 8) {
            entry.compressed_size = Decode64(bytes, extra + 4 + next);
            next += 8;
          }
          if (local_offset == kMax32 && field_size >= next + 8) {
            local_offset = Decode64(bytes, extra + 4 + next);
          }
          break;
        }
        extra += 4 + field_size;
      }
    }
    // The local header is at least 30 bytes and the name.
    uint64_t data_start = local_offset + 30 + name_length;
    entry.past_end = data_start < local_offset || data_start > file_size ||
                     entry.compressed_size > file_size - data_start;
    directory.entries.emplace(bytes.substr(at + kRecord, name_length), entry);
    at += kRecord + name_length + extra_length + comment_length;
  }
  return directory;
}

}  // namespace unzip
