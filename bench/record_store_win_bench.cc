// RecordStore.dll against a plain Win32 program doing the same I/O: the same
// file bytes written from owned copies through a 1 MiB buffer with
// positioned WriteFile calls (a call per record would make it several times
// slower), flushed (FlushFileBuffers) and moved over the old file with
// write-through, as WritePDBFile saves; read back with positioned ReadFile
// calls of 1 MiB into freshly allocated chunks of the record size. Run under
// wine64 here.
//
// usage: record_store_win_bench [scratch folder]   (default: the temp folder)
//
// Figures are the best of a few rounds, each case in turn with its peer.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/record_store_cases.h"

namespace {

using bench::Best;
using bench::Case;
using bench::Clock;
using bench::Figures;
using bench::MBps;
using bench::RunStore;
using bench::Seconds;

bool WriteAt(HANDLE file, uint64_t offset, const void* data, DWORD size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  return WriteFile(file, data, size, &done, &at) && done == size;
}

constexpr size_t kBatch = 1 << 20;

// Bytes in file order, written a batch at a time.
class BatchWriter {
 public:
  explicit BatchWriter(HANDLE file) : file_(file), buffer_(kBatch) {}
  bool Put(const void* data, size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      size_t take = std::min(size, kBatch - used_);
      memcpy(buffer_.data() + used_, bytes, take);
      used_ += take, bytes += take, size -= take;
      if (used_ == kBatch && !Flush()) return false;
    }
    return true;
  }
  bool Flush() {
    bool ok = used_ == 0 || WriteAt(file_, offset_, buffer_.data(), static_cast<DWORD>(used_));
    offset_ += used_;
    used_ = 0;
    return ok;
  }

 private:
  HANDLE file_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t offset_ = 0;
};

bool ReadAt(HANDLE file, uint64_t offset, void* data, DWORD size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  return ReadFile(file, data, size, &done, &at) && done == size;
}

Figures RunWin32(const Case& c, const std::string& path) {
  Figures f;
  HANDLE empty = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (empty == INVALID_HANDLE_VALUE) return f;
  CloseHandle(empty);
  std::vector<std::unique_ptr<char[]>> copies = bench::OwnedCopies(c);
  const size_t head_size = 78 + 8 * size_t(c.records);
  auto start = Clock::now();
  {
    // The write's buffers are its own and are gone before the read, as
    // WritePDBFile's are. Kept over the read, the head (made after the
    // copies) would keep the end of the heap in use: the heap could not give
    // the freed copies' pages back to the system, and the read's chunks would
    // reuse them already mapped, a help no library gets. Mapping a fresh page
    // costs more than the whole copy into it (about 50 us a page on a
    // virtual machine that backs guest memory lazily).
    std::vector<unsigned char> head = bench::PeerHead(c);
    const std::string temp = path + ".new";
    HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return f;
    BatchWriter writer(out);
    bool written = writer.Put(head.data(), head.size());
    for (int i = 0; written && i < c.records; ++i) written = writer.Put(copies[i].get(), c.size);
    written = written && writer.Flush() && FlushFileBuffers(out);
    CloseHandle(out);
    if (!written || !MoveFileExA(temp.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return f;
    }
  }
  f.write_seconds = Seconds(start);
  copies.clear();

  start = Clock::now();
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return f;
  // A batch at a time, each record copied out into a chunk of its own.
  const uint64_t total = head_size + c.Bytes();
  std::vector<char> batch(kBatch);
  std::vector<unsigned char> head(head_size);
  std::vector<std::unique_ptr<char[]>> chunks(c.records);
  bool read = true;
  uint64_t batch_start = 0, batch_end = 0;
  auto byte_at = [&](uint64_t offset, char* out, size_t size) {
    while (read && size > 0) {
      if (offset >= batch_end) {
        batch_start = offset;
        batch_end = std::min<uint64_t>(offset + kBatch, total);
        read = ReadAt(in, batch_start, batch.data(), static_cast<DWORD>(batch_end - batch_start));
        if (!read) return;
      }
      size_t take = static_cast<size_t>(std::min<uint64_t>(size, batch_end - offset));
      memcpy(out, batch.data() + (offset - batch_start), take);
      out += take, offset += take, size -= take;
    }
  };
  byte_at(0, reinterpret_cast<char*>(head.data()), head.size());
  for (int i = 0; read && i < c.records; ++i) {
    chunks[i].reset(new char[c.size]);
    byte_at(head_size + uint64_t(i) * c.size, chunks[i].get(), c.size);
  }
  CloseHandle(in);
  if (!read) return f;
  f.read_seconds = Seconds(start);
  int index = -1;
  memcpy(&index, chunks[c.records - 1].get(), sizeof(index));
  f.ok = index == c.records - 1;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  char temp[MAX_PATH];
  std::string folder = argc > 1 ? argv[1] : (GetTempPathA(MAX_PATH, temp) ? temp : ".");
  std::string path = folder + "\\record_store_win_bench." +
                     std::to_string(GetCurrentProcessId()) + ".pdb";
  const int rounds = 3;
  const Case cases[] = {
      {"(a) 65535 x 1000 B", 65535, 1000},
      {"(b) 16000 x 65000 B", 16000, 65000},
  };
  std::printf("RecordStore.dll benchmark, scratch folder %s, best of %d rounds\n\n",
              folder.c_str(), rounds);
  std::printf("%-22s %-6s %12s %12s %7s  %s\n", "case", "op", "RecordStore", "Win32", "ratio",
              "target");
  bool all_ok = true;
  for (const Case& c : cases) {
    Figures store, plain;
    store.ok = plain.ok = 1;
    for (int round = 0; round < rounds; ++round) {
      // Alternating which goes first, so that neither always meets the heap
      // the other left.
      for (int turn = 0; turn < 2; ++turn) {
        if ((round + turn) % 2 == 0) {
          Best(&store, RunStore(c, path));
        } else {
          Best(&plain, RunWin32(c, path));
        }
        DeleteFileA(path.c_str());
      }
    }
    if (!store.ok || !plain.ok) {
      std::printf("%-22s FAILED (store %d, Win32 %d)\n", c.name, store.ok, plain.ok);
      all_ok = false;
      continue;
    }
    double sw = MBps(c.Bytes(), store.write_seconds), pw = MBps(c.Bytes(), plain.write_seconds);
    double sr = MBps(c.Bytes(), store.read_seconds), pr = MBps(c.Bytes(), plain.read_seconds);
    std::printf("%-22s %-6s %7.0f MB/s %7.0f MB/s %7.2f  >= 0.80\n", c.name, "write", sw, pw,
                sw / pw);
    std::printf("%-22s %-6s %7.0f MB/s %7.0f MB/s %7.2f  >= 0.80\n", c.name, "read", sr, pr,
                sr / pr);
  }
  return all_ok ? 0 : 1;
}
