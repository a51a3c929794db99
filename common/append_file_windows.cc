#include <windows.h>

#include <string>

#include "common/append_file.h"

namespace common {

namespace {

// One append through a handle opened for appending only, so that each
// write lands at the end of the file.
bool WriteWhole(const char* path, const char* data, size_t size) {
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

}  // namespace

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
  // Windows keeps each write through an append-only handle whole, but wine
  // lets two at once mix. So the appends of this process to one file take
  // turns: a mutex named after the process and the file is the same object
  // for every library of the process that writes the file.
  std::string name = "Local\\hostlibs-append-" + std::to_string(GetCurrentProcessId()) + "-";
  for (const char* c = path; *c != '\0'; ++c) name += *c == '\\' ? '/' : *c;
  HANDLE turn = CreateMutexA(nullptr, FALSE, name.c_str());
  if (turn != nullptr) WaitForSingleObject(turn, INFINITE);
  bool written = WriteWhole(path, data, size);
  if (turn != nullptr) {
    ReleaseMutex(turn);
    CloseHandle(turn);
  }
  return written;
}

}  // namespace common
