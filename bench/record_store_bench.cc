// RecordStore against plain stdio doing the least any in-memory record store
// must do: the same file bytes written from owned copies and saved as durably
// (synced, then renamed over the old file), and read back into freshly
// allocated chunks of the record size.
//
// usage: record_store_bench [scratch folder]   (default $TMPDIR, else /tmp)
//
// Each case runs in a child process of its own, so that its peak memory is
// its own. Figures are the best of a few rounds.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/record_store_cases.h"
#include "record_store/record_store.h"

namespace {

using bench::Best;
using bench::Case;
using bench::Clock;
using bench::Figures;
using bench::MBps;
using bench::RunStore;
using bench::Seconds;

// Peak resident memory of this process in bytes.
uint64_t PeakMemory() {
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  uint64_t kb = 0;
  while (status != nullptr && std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kb * 1024;
}

// The same file bytes with stdio, from and into owned chunks, saved the way
// WritePDBFile saves them: written to a new file beside the existing (empty)
// one, synced to the disk (fdatasync), renamed over it, and the folder synced.
Figures RunStdio(const Case& c, const std::string& path) {
  Figures f;
  FILE* empty = std::fopen(path.c_str(), "wb");
  if (empty == nullptr) return f;
  std::fclose(empty);
  std::vector<std::unique_ptr<char[]>> copies = bench::OwnedCopies(c);
  auto start = Clock::now();
  std::vector<unsigned char> head = bench::PeerHead(c);
  const std::string temp = path + ".new";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr || std::fwrite(head.data(), 1, head.size(), out) != head.size()) return f;
  for (int i = 0; i < c.records; ++i) {
    if (std::fwrite(copies[i].get(), 1, c.size, out) != size_t(c.size)) return f;
  }
  if (std::fflush(out) != 0 || fdatasync(fileno(out)) != 0 || std::fclose(out) != 0) return f;
  if (std::rename(temp.c_str(), path.c_str()) != 0) return f;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder_fd < 0 || fsync(folder_fd) != 0) return f;
  close(folder_fd);
  f.write_seconds = Seconds(start);
  copies.clear();

  start = Clock::now();
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr || std::fread(head.data(), 1, head.size(), in) != head.size()) return f;
  std::vector<std::unique_ptr<char[]>> chunks(c.records);
  for (int i = 0; i < c.records; ++i) {
    chunks[i].reset(new char[c.size]);
    if (std::fread(chunks[i].get(), 1, c.size, in) != size_t(c.size)) return f;
  }
  std::fclose(in);
  f.read_seconds = Seconds(start);
  int index = -1;
  std::memcpy(&index, chunks[c.records - 1].get(), sizeof(index));
  f.ok = index == c.records - 1;
  return f;
}

// Runs `run` in a child process and brings back its figures.
template <typename Run>
Figures InChild(Run run, const Case& c, const std::string& path) {
  unlink(path.c_str());
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return Figures();
  pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    Figures f = run(c, path);
    f.peak_bytes = PeakMemory();
    unlink(path.c_str());
    ssize_t put = write(pipe_fds[1], &f, sizeof(f));
    _exit(put == sizeof(f) ? 0 : 1);
  }
  close(pipe_fds[1]);
  Figures f;
  if (read(pipe_fds[0], &f, sizeof(f)) != sizeof(f)) f = Figures();
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

struct InsertFigures {
  double median_us = 0;
  double p99_us = 0;
  double max_us = 0;
  bool ok = false;
};

// InsertRecord at index 0 of a database holding 65534 records of 1000 bytes.
InsertFigures TimeInsert(const std::string& path) {
  InsertFigures result;
  std::vector<char> record(1000, 'i');
  int handle = 0;
  if (CreatePDBFile(path.c_str(), "BNCH", "insert", "DATA", &handle) != 0) return result;
  for (int i = 0; i < 65534; ++i) AppendRecord(handle, record.data(), 1000);
  std::vector<double> times;
  for (int round = 0; round < 201; ++round) {
    auto start = Clock::now();
    int code = InsertRecord(handle, 0, record.data(), 1000);
    times.push_back(Seconds(start) * 1e6);
    if (code != 0 || RemoveRecord(handle, 0) != 0) return result;
  }
  ClosePDBFile(handle);
  unlink(path.c_str());
  std::sort(times.begin(), times.end());
  result.median_us = times[times.size() / 2];
  result.p99_us = times[times.size() * 99 / 100];
  result.max_us = times.back();
  result.ok = true;
  return result;
}


}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  std::string path = folder + "/record_store_bench." + std::to_string(getpid()) + ".pdb";
  const int rounds = 3;
  const Case cases[] = {
      {"(a) 65535 x 1000 B", 65535, 1000},
      {"(b) 16000 x 65000 B", 16000, 65000},
  };

  std::printf("RecordStore benchmark, scratch folder %s, best of %d rounds\n\n", folder.c_str(), rounds);
  std::printf("Throughput counts the record bytes; both replace an existing file with a\n"
              "synced new one (fdatasync, rename, folder fsync).\n\n");
  std::printf("%-22s %-6s %12s %12s %7s  %s\n", "case", "op", "RecordStore", "stdio", "ratio",
              "target");
  bool all_ok = true;
  Figures store[2], plain[2];
  for (int k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    store[k].ok = plain[k].ok = 1;
    for (int round = 0; round < rounds; ++round) {
      Best(&plain[k], InChild(RunStdio, c, path));
      Best(&store[k], InChild(RunStore, c, path));
    }
    if (!store[k].ok || !plain[k].ok) {
      std::printf("%-22s FAILED (store %d, stdio %d)\n", c.name, store[k].ok, plain[k].ok);
      all_ok = false;
      continue;
    }
    double sw = MBps(c.Bytes(), store[k].write_seconds), pw = MBps(c.Bytes(), plain[k].write_seconds);
    double sr = MBps(c.Bytes(), store[k].read_seconds), pr = MBps(c.Bytes(), plain[k].read_seconds);
    std::printf("%-22s %-6s %7.0f MB/s %7.0f MB/s %7.2f  >= 0.90\n", c.name, "write", sw, pw, sw / pw);
    std::printf("%-22s %-6s %7.0f MB/s %7.0f MB/s %7.2f  >= 0.95\n", c.name, "read", sr, pr, sr / pr);
  }

  std::printf("\n%-22s %-6s %18s %18s  %s\n", "peak memory", "", "RecordStore", "stdio",
              "target (RecordStore / record bytes)");
  for (int k = 0; k < 2; ++k) {
    if (!store[k].ok || !plain[k].ok) continue;
    const Case& c = cases[k];
    std::printf("%-22s %-6s %7.0f MB %6.3fx %7.0f MB %6.3fx  %s\n", c.name, "", store[k].peak_bytes / 1e6,
                double(store[k].peak_bytes) / c.Bytes(), plain[k].peak_bytes / 1e6,
                double(plain[k].peak_bytes) / c.Bytes(), k == 1 ? "< 1.10x" : "(none: 65 MB)");
  }

  InsertFigures insert = TimeInsert(path);
  all_ok = all_ok && insert.ok;
  std::printf("\nInsertRecord of 1000 B at index 0 of 65534 records, 201 calls:\n"
              "  median %.1f us, 99th percentile %.1f us, max %.1f us  (target < 100 us)\n",
              insert.median_us, insert.p99_us, insert.max_us);
  return all_ok ? 0 : 1;
}
