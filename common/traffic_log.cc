#include "common/traffic_log.h"

#include <cstdio>
#include <mutex>

#include "common/runtime_settings.h"

namespace common {

namespace {

struct LogFile {
  const char* name;
  const char* mode;
  std::mutex mutex;
};

LogFile files[] = {{kSentLog, "ab", {}}, {kReceivedLog, "ab", {}}, {kTraceLog, "a", {}}};

}  // namespace

void AppendToLog(TrafficLog log, const char* data, size_t size) {
  LogFile& file = files[static_cast<int>(log)];
  std::lock_guard<std::mutex> lock(file.mutex);
  // Opened for each message, so a log goes to the current directory of the
  // moment and may be moved or removed between messages.
  FILE* stream = std::fopen(file.name, file.mode);
  if (stream == nullptr) return;
  std::setvbuf(stream, nullptr, _IONBF, 0);  // one write for the message
  std::fwrite(data, 1, size, stream);
  std::fclose(stream);
}

}  // namespace common
