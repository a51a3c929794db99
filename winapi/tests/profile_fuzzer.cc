// Feeds arbitrary bytes to the INI reader as a file and reads from it with
// names taken from the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "winapi/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch file per process, removed when it ends.
  struct ScratchFile {
    std::string path;
    ScratchFile() {
      char name[] = "/tmp/ini-fuzz-XXXXXX";
      int fd = mkstemp(name);
      if (fd >= 0) close(fd);
      path = name;
    }
    ~ScratchFile() { unlink(path.c_str()); }
  };
  static ScratchFile scratch;
  const std::string& path = scratch.path;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::string text(reinterpret_cast<const char*>(data), size);
  std::string section = text.substr(0, text.find('\0')).substr(0, 8);
  std::string key = size > 8 ? text.substr(8, 4) : "k";
  key = key.substr(0, key.find('\0'));
  char buffer[64];
  for (DWORD buffer_size : {1u, 2u, 7u, 64u}) {
    GetPrivateProfileStringA(section.c_str(), key.c_str(), "d", buffer, buffer_size, path.c_str());
    GetPrivateProfileStringA(section.c_str(), nullptr, "d", buffer, buffer_size, path.c_str());
    GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, buffer_size, path.c_str());
  }
  return 0;
}
