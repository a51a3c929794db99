#include <windows.h>

#include <string>

#include "common/append_file.h"

namespace common {

bool AppendToFile(const char* path, const char* data, size_t size, bool text) {
  std::string lines;
  if (text) {
    lines.reserve(size + size / 32);
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') lines += '\r';
      lines += data[i];
    }
    data = lines.data();
    size = lines.size();
  }
  // Append access alone: each write lands at the end of the file, whole.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  while (size > 0) {
    DWORD n = 0;
    DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!WriteFile(file, data, piece, &n, nullptr) || n == 0) {
      written = false;
      break;
    }
    data += n;
    size -= n;
  }
  return CloseHandle(file) && written;
}

}  // namespace common
