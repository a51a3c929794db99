// Arbitrary bytes as an archive: listed, then tested entry by entry (nothing
// is written to disk).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "unzip/unpacker.h"

namespace {

std::string ArchivePath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/unpacker-fuzz-" +
         std::to_string(getpid()) + ".zip";
}

int Password(char* buffer, int, const char*, const char*) {
  buffer[0] = 'x';  // a wrong password, so encrypted entries are read too
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ArchivePath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (int listing = 0; listing < 2; ++listing) {
    DCL options = {};
    options.archive_name = const_cast<char*>(path.c_str());
    options.quiet = 2;
    options.verbose_listing = listing;
    options.test_only = !listing;
    USERFUNCTIONS functions = {};
    functions.password = Password;
    unzip::SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &functions);
  }
  std::remove(path.c_str());
  return 0;
}
