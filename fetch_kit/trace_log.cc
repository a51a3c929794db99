/*
 * Keeps a plain-text trace file for one run: the constructor creates the folder, truncates the
 * file and writes a header, Write and WriteValue drop entries above the log's level and pass the
 * text to Append, which reopens the file for each entry, and the destructor adds a closing entry.
 * An empty path_ makes every write a no-op.
 */
#include "fetch_kit/trace_log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/scoped.h"
#include "winapi/kernel.h"

namespace fetch_kit {

using base::ScopedFile;

TraceLog::TraceLog(const char* folder, const char* file_name, int level) : level_(level) {
  if (folder == nullptr || file_name == nullptr) return;
  CreateDirectoryA(folder, nullptr);  // already there, or impossible: no matter
  // A slash separates the folder from the file name: POSIX needs it, and
  // Windows takes it as well as a backslash.
  std::string path = std::string(folder) + "/" + file_name;
  // A path this long leaves path_ empty, so every later entry is dropped.
  if (path.size() > kMaxPath) return;
  if (ScopedFile(std::fopen(path.c_str(), "w+")) == nullptr) return;
  path_ = path;

  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[64];
  std::snprintf(date, sizeof date, "%d:%02d:%02d %02d:%02d:%02d", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  // The header and closing entries use level 1, so a log made with a level below 1 writes neither.
  Write("First line of traceing", 1);
  Write(date, 1);
  Write("", 1);
}

TraceLog::~TraceLog() {
  Write("Last line of traceing", 1);
  path_.clear();
}

void TraceLog::Write(const char* message, int level) {
  if (level > level_) return;
  Append(message != nullptr ? message : "");
}

void TraceLog::WriteValue(const char* message, int64_t value, int level) {
  if (level > level_) return;
  char number[32];
  std::snprintf(number, sizeof number, " %" PRId64, value);
  Append(std::string(message != nullptr ? message : "") + number);
}

void TraceLog::Append(const std::string& text) {
  if (path_.empty()) return;
  ScopedFile file(std::fopen(path_.c_str(), "a+"));
  if (file == nullptr) return;
  std::fputc('\n', file.get());
  std::fwrite(text.data(), 1, text.size(), file.get());
}

}  // namespace fetch_kit
