// What the RecordStore benchmarks share: the cases, the figures of one
// round, and the run through the exports that each compares with its peer.
#ifndef BENCH_RECORD_STORE_CASES_H_
#define BENCH_RECORD_STORE_CASES_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "record_store/record_store.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Case {
  const char* name;
  int records;
  int size;
  uint64_t Bytes() const { return uint64_t(records) * uint64_t(size); }
};

struct Figures {
  double write_seconds = 0;
  double read_seconds = 0;
  uint64_t peak_bytes = 0;
  int ok = 0;
};

inline void Fill(std::vector<char>* buffer, int index) {
  std::memcpy(buffer->data(), &index, sizeof(index));
}

// Write and read back through the exports.
inline Figures RunStore(const Case& c, const std::string& path) {
  Figures f;
  std::vector<char> record(c.size, 'r');
  int handle = 0;
  if (CreatePDBFile(path.c_str(), "BNCH", "bench", "DATA", &handle) != 0) return f;
  for (int i = 0; i < c.records; ++i) {
    Fill(&record, i);
    if (AppendRecord(handle, record.data(), c.size) != 0) return f;
  }
  auto start = Clock::now();
  if (WritePDBFile(handle) != 0) return f;
  f.write_seconds = Seconds(start);
  ClosePDBFile(handle);

  if (OpenPDBFile(path.c_str(), &handle) != 0) return f;
  start = Clock::now();
  if (ReadPDBFile(handle) != 0) return f;
  f.read_seconds = Seconds(start);
  int length = 0;
  const char* last = static_cast<const char*>(GetRecord(handle, c.records - 1, &length));
  int index = -1;
  if (last != nullptr) std::memcpy(&index, last, sizeof(index));
  f.ok = length == c.size && index == c.records - 1;
  ClosePDBFile(handle);
  return f;
}

// What the peers hold before they write: the records as owned copies, each
// starting with its index.
inline std::vector<std::unique_ptr<char[]>> OwnedCopies(const Case& c) {
  std::vector<std::unique_ptr<char[]>> copies(c.records);
  for (int i = 0; i < c.records; ++i) {
    copies[i].reset(new char[c.size]);
    std::memset(copies[i].get(), 'r', c.size);
    std::memcpy(copies[i].get(), &i, sizeof(i));
  }
  return copies;
}

// The head of the peers' files: a 78-byte header (zeros will do) and the
// entry table with each record's offset, big-endian.
inline std::vector<unsigned char> PeerHead(const Case& c) {
  const size_t head_size = 78 + 8 * size_t(c.records);
  std::vector<unsigned char> head(head_size, 0);
  for (int i = 0; i < c.records; ++i) {
    uint32_t offset = uint32_t(head_size + uint64_t(i) * c.size);
    unsigned char* entry = &head[78 + 8 * size_t(i)];
    entry[0] = offset >> 24, entry[1] = offset >> 16, entry[2] = offset >> 8, entry[3] = offset;
  }
  return head;
}

inline void Best(Figures* best, const Figures& f) {
  if (!f.ok) {
    best->ok = 0;
    return;
  }
  if (best->write_seconds == 0 || f.write_seconds < best->write_seconds) {
    best->write_seconds = f.write_seconds;
  }
  if (best->read_seconds == 0 || f.read_seconds < best->read_seconds) {
    best->read_seconds = f.read_seconds;
  }
  best->peak_bytes = std::max(best->peak_bytes, f.peak_bytes);
}

inline double MBps(uint64_t bytes, double seconds) {
  return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

}  // namespace bench

#endif  // BENCH_RECORD_STORE_CASES_H_
