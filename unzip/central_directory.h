// What libarchive does not tell about a zip archive: each entry's compressed
// size, CRC and method, whether its data fits in the file, and the archive
// comment, read from the central directory.
#ifndef UNZIP_CENTRAL_DIRECTORY_H_
#define UNZIP_CENTRAL_DIRECTORY_H_

#include <cstdint>
#include <map>
#include <string>

namespace unzip {

struct CentralEntry {
  uint64_t compressed_size;
  uint32_t crc;
  uint16_t method = 0;        // compression method number
  uint16_t flags = 0;         // general purpose flags
  bool past_end = false;      // its data would run past the end of the file
};

struct CentralDirectory {
  std::string comment;
  // By stored name; entries of one name in directory order.
  std::multimap<std::string, CentralEntry> entries;
};

// Reads the end record and the central directory of the archive at `path`,
// zip64 included. Only reports: whatever is missing or damaged is left out,
// and libarchive alone decides whether the archive can be read.
CentralDirectory ReadCentralDirectory(const char* path);

}  // namespace unzip

#endif  // UNZIP_CENTRAL_DIRECTORY_H_
