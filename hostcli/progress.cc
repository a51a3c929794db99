/*
 * Shows a live size readout while a long call runs. When enabled, the constructor starts Run on a
 * thread. Run wakes every 200 ms, calls measure_ (for example FileSize or TreeSize) and rewrites
 * one terminal line. The destructor sets stop_ under the mutex, signals and joins, and Run then
 * erases the line if it ever drew one.
 */
#include "hostcli/progress.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace hostcli {

ProgressWatcher::ProgressWatcher(bool enabled, std::string label,
                                 std::function<uint64_t()> measure)
    : label_(std::move(label)), measure_(std::move(measure)) {
  // Started last, after label_ and measure_ are set, since Run reads both.
  if (enabled) thread_ = std::thread(&ProgressWatcher::Run, this);
}

ProgressWatcher::~ProgressWatcher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressWatcher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Short calls finish before the first redraw and leave no trace.
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
    std::string line = label_ + ": " + HumanSize(measure_());
    // "\r\033[K" returns to column 0 and clears the line before redrawing.
    std::fprintf(stdout, "\r\033[K%s", line.c_str());
    std::fflush(stdout);
    drawn_ = true;
  }
  if (drawn_) {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
  }
}

std::string HumanSize(uint64_t bytes) {
  static const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes);
  int unit = -1;
  // For example, 1536 bytes becomes 1.5 KiB; the loop stops at TiB, however large the value.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t TreeSize(const std::string& folder) {
  namespace fs = std::filesystem;
  uint64_t total = 0;
  std::error_code ec;
  // An iteration error ends the walk, and the total gathered so far is returned.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) {
      uintmax_t size = it->file_size(size_ec);
      if (!size_ec) total += size;
    }
  }
  return total;
}

}  // namespace hostcli
