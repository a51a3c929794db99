// A progress line for long calls: a watcher thread measures something (the
// size of the file being written) while the call runs on the main thread,
// and redraws one line on the terminal.
#ifndef HOSTCLI_PROGRESS_H_
#define HOSTCLI_PROGRESS_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace hostcli {

class ProgressWatcher {
 public:
  // Measures with `measure` (bytes so far) about five times a second and
  // shows "label: <size>" while the object lives. Does nothing at all when
  // `enabled` is false (stdout is not a terminal).
  ProgressWatcher(bool enabled, std::string label, std::function<uint64_t()> measure);
  ~ProgressWatcher();  // stops the thread and erases the line
  ProgressWatcher(const ProgressWatcher&) = delete;
  ProgressWatcher& operator=(const ProgressWatcher&) = delete;

 private:
  void Run();

  std::string label_;
  std::function<uint64_t()> measure_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool drawn_ = false;
  std::thread thread_;
};

// "12.3 MiB", "512 bytes".
std::string HumanSize(uint64_t bytes);
// Size of a file, 0 when it does not exist.
uint64_t FileSize(const std::string& path);
// Total size of the regular files under a folder.
uint64_t TreeSize(const std::string& folder);

}  // namespace hostcli

#endif  // HOSTCLI_PROGRESS_H_
