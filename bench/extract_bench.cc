// ExtractFile beside `unzip -o -q` on the same archive, in the same run.
//
//   extract_bench [--small] [--runs N] [scratch-folder]
//
// The archive (about 1 GB unpacked: 10,000 small files in 100 folders and
// four large files; --small: a tenth of that) is made once with the real zip
// tool and kept in the scratch folder (default $TMPDIR/extract_bench) for
// later runs. Each run unpacks into an empty folder, ours and the peer's in
// turn; the best time of each is compared. ExtractFile is called through
// libFetchKit.so opened with dlopen, as a host calls it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ExtractFileFn = int (*)(const char*, const char*);

// The archive's layout; sizes are in bytes. The full shape gives 100 × 100 = 10,000 small files
// plus four large files of 230 MiB each.
struct Shape {
  int folders;
  int small_files_per_folder;
  int large_files;
  size_t large_file_size;
};

// Text-like data: words from a fixed vocabulary, so deflate has work to do
// and the archive is not just stored bytes.
class TextSource {
 public:
  // Builds 4,096 words of one to four syllables each, all drawn from a generator seeded by the
  // caller. The same seed therefore always yields the same vocabulary and the same stream of text.
  explicit TextSource(uint32_t seed) : random_(seed) {
    const char* syllables[] = {"ka", "lo", "mi", "ner", "sta", "vu", "qe", "tor", "ix",
                               "pa", "dre", "sol", "un", "wy", "zo", "ha"};
    for (int i = 0; i < 4096; ++i) {
      std::string word;
      int length = 1 + static_cast<int>(random_() % 4);
      for (int j = 0; j < length; ++j) word += syllables[random_() % 16];
      words_.push_back(word);
    }
  }
  // Joins words with a space, or with a newline about one time in twelve, and adds a number about
  // one time in 64. It then cuts the text to exactly `size` bytes, so the last word may be
  // truncated.
  std::string Make(size_t size) {
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
      text += words_[random_() % words_.size()];
      text += (random_() % 12 == 0) ? '\n' : ' ';
      if (random_() % 64 == 0) text += std::to_string(random_());
    }
    text.resize(size);
    return text;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> words_;
};

// Truncates any existing file; returns true only if the stream is still good after opening and
// writing.
bool WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Runs argv in folder `cwd` with output discarded; its exit status or -1.
int Run(const std::vector<std::string>& argv, const fs::path& cwd) {
  // The child exits with 127 when either chdir or exec fails. It uses _exit, so stdio buffers
  // copied from the parent are not flushed a second time. A child stopped by a signal yields -1.
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tree is zipped into a ".partial" file and renamed only after zip succeeds. An interrupted
// run therefore leaves no archive that main would later take as complete.
bool MakeArchive(const fs::path& archive, const Shape& shape) {
  fs::path source = archive.parent_path() / "source";
  fs::remove_all(source);
  TextSource text(20240601);
  std::mt19937 sizes(7);
  std::printf("making %s with zip ...\n", archive.c_str());
  std::fflush(stdout);
  for (int f = 0; f < shape.folders; ++f) {
    fs::path folder = source / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < shape.small_files_per_folder; ++i) {
      // Small files are 512 to 8,703 bytes long.
      size_t size = 512 + sizes() % 8192;
      if (!WriteFile(folder / ("file" + std::to_string(i) + ".txt"), text.Make(size))) {
        return false;
      }
    }
  }
  fs::create_directories(source / "large");
  // An 8 MiB block is written repeatedly. A 230 MiB file takes 28 full blocks plus a final 6 MiB
  // piece; the 23 MiB file of --small takes two blocks and 7 MiB.
  std::string block = text.Make(8 << 20);
  for (int i = 0; i < shape.large_files; ++i) {
    std::ofstream out(source / "large" / ("large" + std::to_string(i) + ".bin"),
                      std::ios::binary);
    for (size_t written = 0; written < shape.large_file_size; written += block.size()) {
      // Each block a little different, so deflate cannot lean on repeats.
      block[sizes() % block.size()] = static_cast<char>('A' + i);
      size_t n = std::min(block.size(), shape.large_file_size - written);
      out.write(block.data(), static_cast<std::streamsize>(n));
    }
    if (!out) return false;
  }
  fs::path partial = archive;
  partial += ".partial";
  fs::remove(partial);
  // zip runs inside the source folder and is given ".", so entries are stored as relative paths
  // such as folder0/file0.txt. The archive path is absolute, so zip can still write it from there.
  int status = Run({"zip", "-q", "-r", partial.string(), "."}, source);
  // The source tree is removed whether or not zip succeeded.
  fs::remove_all(source);
  if (status != 0) return false;
  fs::rename(partial, archive);
  return true;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counts only regular files and their bytes, not folders. The result lets both sides' output trees
// be compared.
uintmax_t TreeSize(const fs::path& root, uintmax_t* files) {
  uintmax_t bytes = 0;
  *files = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      bytes += item.file_size();
      ++*files;
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false;
  int runs = 3;
  const char* tmp = std::getenv("TMPDIR");
  fs::path scratch = fs::path(tmp && *tmp ? tmp : "/tmp") / "extract_bench";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) {
      small = true;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // A value below 1, or one atoi cannot read (which gives 0), becomes 1. A trailing "--runs"
      // with no value falls through to the usage message.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: extract_bench [--small] [--runs N] [scratch-folder]\n");
      return 2;
    } else {
      scratch = argv[i];
    }
  }
  const Shape shape = small ? Shape{10, 100, 4, 23u << 20} : Shape{100, 100, 4, 230u << 20};
  fs::create_directories(scratch);
  // Making the path absolute keeps archive, logs and out valid after the current folder changes,
  // both here and in zip's child process.
  scratch = fs::canonical(scratch);
  fs::path archive = scratch / (small ? "bench-small.zip" : "bench.zip");
  // Made only when absent; later runs reuse it.
  if (!fs::exists(archive) && !MakeArchive(archive, shape)) {
    std::fprintf(stderr, "extract_bench: cannot make the archive\n");
    return 1;
  }

  std::string library = std::string(LIB_DIR) + "/libFetchKit.so";
  // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here rather than
  // during a timed run.
  void* fetch_kit = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto extract =
      fetch_kit ? reinterpret_cast<ExtractFileFn>(dlsym(fetch_kit, "ExtractFile")) : nullptr;
  if (extract == nullptr) {
    std::fprintf(stderr, "extract_bench: cannot load ExtractFile: %s\n", dlerror());
    return 1;
  }

  // Read the archive once so that neither side pays for the first read.
  {
    std::ifstream in(archive, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
  }
  fs::path out = scratch / "out";
  fs::path logs = scratch / "logs";
  fs::path home = fs::current_path();
  // Starting at 1e30 lets the first run's time become the minimum.
  double ours = 1e30, peer = 1e30;
  uintmax_t our_files = 0, peer_files = 0, our_bytes = 0, peer_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(out);
    fs::create_directories(out);
    // ExtractFile is called with out as the current folder, and TreeSize then counts what is found
    // in out.
    fs::current_path(out);
    auto start = std::chrono::steady_clock::now();
    int result = extract(logs.c_str(), archive.c_str());
    double seconds = Seconds(start);
    fs::current_path(home);
    if (result != 0) {
      std::fprintf(stderr, "extract_bench: ExtractFile returned %d\n", result);
      return 1;
    }
    ours = std::min(ours, seconds);
    // Each run overwrites the counts, so the final report reflects the last run.
    our_bytes = TreeSize(out, &our_files);
    std::printf("run %d: ExtractFile %.3f s", run + 1, seconds);

    fs::remove_all(out);
    fs::create_directories(out);
    start = std::chrono::steady_clock::now();
    result = Run({"unzip", "-o", "-q", archive.string()}, out);
    seconds = Seconds(start);
    if (result != 0) {
      std::fprintf(stderr, "\nextract_bench: unzip exited with %d\n", result);
      return 1;
    }
    peer = std::min(peer, seconds);
    peer_bytes = TreeSize(out, &peer_files);
    std::printf(", unzip -o -q %.3f s\n", seconds);
    std::fflush(stdout);
  }
  fs::remove_all(out);
  dlclose(fetch_kit);

  std::printf("archive: %s, %.1f MB, unpacks to %ju files, %.1f MB (unzip: %ju files, %.1f MB)\n",
              archive.c_str(), static_cast<double>(fs::file_size(archive)) / 1e6, our_files,
              static_cast<double>(our_bytes) / 1e6, peer_files,
              static_cast<double>(peer_bytes) / 1e6);
  // The ratio compares best times: 6.0 s against 5.0 s gives 1.20.
  std::printf("ExtractFile: %.3f s, unzip -o -q: %.3f s, ratio %.2f (target <= 1.2), best of %d\n",
              ours, peer, ours / peer, runs);
  std::printf("extractfile_seconds=%.3f\nunzip_seconds=%.3f\n", ours, peer);
  // Exits with 1 when the two trees differ in file count or total bytes, whatever the timings.
  return our_files == peer_files && our_bytes == peer_bytes ? 0 : 1;
}
