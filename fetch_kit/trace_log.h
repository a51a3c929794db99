// TraceLog: the step-by-step log of one archive extraction.
#ifndef FETCH_KIT_TRACE_LOG_H_
#define FETCH_KIT_TRACE_LOG_H_

#include <cstdint>
#include <string>

namespace fetch_kit {

// Owns one log file for the span of one call. The file is plain text; every
// entry is a line break followed by the entry's text, so the file starts with
// a line break and does not end with one. The file is opened, appended to and
// closed again for every entry, so it is complete whenever the call stops.
// Entries that cannot be written are lost silently.
class TraceLog {
 public:
  // The longest log path, folder and file name together.
  static constexpr size_t kMaxPath = 255;

  // Creates `folder` (its parent must exist; failure is ignored), truncates
  // folder/file_name and writes the header: "First line of traceing", the
  // local date and time, an empty entry. A null folder or a path longer than
  // kMaxPath gives a log that writes nothing.
  TraceLog(const char* folder, const char* file_name, int level);
  // Writes "Last line of traceing".
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  // Entries above the log's level are not written.
  void Write(const char* message, int level);
  // The message, a space and `value` in signed decimal. Addresses and
  // handles are 64 bits wide here, so the value is too.
  void WriteValue(const char* message, int64_t value, int level);

  const std::string& path() const { return path_; }

 private:
  void Append(const std::string& text);

  std::string path_;  // "" when the log writes nothing
  int level_;
};

}  // namespace fetch_kit

#endif  // FETCH_KIT_TRACE_LOG_H_
