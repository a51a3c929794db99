// Zip archives laid out byte by byte, for entries no zip tool would write:
// hostile names, links, sizes that lie. Entries are stored (no compression).
#ifndef UNZIP_TESTS_ZIP_BUILDER_H_
#define UNZIP_TESTS_ZIP_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct ZipEntry {
  std::string name;
  std::string data;           // a link's target for a link
  bool is_link = false;
  int64_t declared_size = -1;  // -1: the real size
  uint16_t method = 0;         // recorded method; the data is stored as given
  uint16_t flags = 0;          // general purpose flags
  uint32_t crc_xor = 0;        // recorded CRC-32: the real one XOR this
  int64_t compressed_size = -1;  // -1: the real size
};

inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The bytes of a zip archive holding `entries` in order.
inline std::string BuildZip(const std::vector<ZipEntry>& entries) {
  const uint32_t kDosTime = (12u << 11) | (30u << 5);                // 12:30:00
  const uint32_t kDosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;  // 2020-06-15
  std::string out, directory;
  for (const ZipEntry& e : entries) {
    uint32_t crc = Crc32(e.data) ^ e.crc_xor;
    uint32_t size = e.compressed_size >= 0 ? static_cast<uint32_t>(e.compressed_size)
                                           : static_cast<uint32_t>(e.data.size());
    uint32_t declared = e.declared_size >= 0 ? static_cast<uint32_t>(e.declared_size) : size;
    uint32_t offset = static_cast<uint32_t>(out.size());
    // Local header: signature, version needed, flags, method, time, date,
    // CRC, compressed size, uncompressed size, name length, extra length.
    Put32(out, 0x04034b50);
    Put16(out, 10);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, declared);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;
    // Central record: as above after "version made by" (3 = Unix), plus
    // comment length, disk, internal and external attributes, offset.
    Put32(directory, 0x02014b50);
    Put16(directory, (3u << 8) | 30u);
    Put16(directory, 10);
    Put16(directory, e.flags);
    Put16(directory, e.method);
    Put16(directory, kDosTime);
    Put16(directory, kDosDate);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, declared);
    Put16(directory, static_cast<uint32_t>(e.name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    uint32_t mode = e.is_link ? 0120777u : 0100644u;
    Put32(directory, mode << 16);
    Put32(directory, offset);
    directory += e.name;
  }
  uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  // End of central directory.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, 0);
  return out;
}

}  // namespace ziptest

#endif  // UNZIP_TESTS_ZIP_BUILDER_H_
