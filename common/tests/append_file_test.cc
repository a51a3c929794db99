// The appends of the traffic logs: each lands whole in the file that its
// path names at that moment, whatever happened to the folder or the file
// since the last one, and whatever other threads append at the same time.
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/append_file.h"
#include "gtest/gtest.h"
#include "testsupport/testsupport.h"

namespace common {
namespace {

namespace fs = std::filesystem;

constexpr char kLog[] = "L.log";

bool Append(const std::string& text) { return AppendToFile(kLog, text.data(), text.size(), false); }

// The length of message `i` of thread `t` in the threaded test: 1 to 6000.
size_t MessageSize(int t, int i) { return 1 + static_cast<size_t>((i * 977 + t * 131) % 6000); }

struct BetweenCase {
  const char* name;
  // Done between the first append ("one\n") and the second ("two\n"), in
  // folder `first`; may move to folder `second`.
  std::function<void(const testsupport::TempDir& first, const testsupport::TempDir& second)> between;
  const char* log_after;           // L.log of the current folder at the end
  const char* other;               // another file of folder `first` to check ...
  const char* other_after;         // ... and what it holds
};

const BetweenCase kBetweenCases[] = {
    {"nothing", [](auto&, auto&) {}, "one\ntwo\n", kLog, "one\ntwo\n"},
    {"folder_changed", [](auto&, auto& second) { fs::current_path(second.path()); }, "two\n",
     kLog, "one\n"},
    {"removed", [](auto&, auto&) { fs::remove(kLog); }, "two\n", "none", ""},
    {"renamed_away", [](auto&, auto&) { fs::rename(kLog, "L.log.1"); }, "two\n", "L.log.1",
     "one\n"},
    {"replaced", [](auto&, auto&) {
       testsupport::WriteFile("new", "fresh\n");
       fs::rename("new", kLog);
     }, "fresh\ntwo\n", "new", ""},
    {"emptied", [](auto&, auto&) { testsupport::WriteFile(kLog, ""); }, "two\n", kLog, "two\n"},
    {"folder_removed_and_made_again", [](auto& first, auto&) {
       fs::current_path(fs::temp_directory_path());
       fs::remove_all(first.path());
       fs::create_directory(first.path());
       fs::current_path(first.path());
     }, "two\n", kLog, "two\n"},
};

TEST(AppendToFile, GoesWhereThePathPointsAtEachAppend) {
  for (const BetweenCase& c : kBetweenCases) {
    testsupport::TempDir first, second;
    testsupport::ScopedChdir in(first.path());
    ASSERT_TRUE(Append("one\n")) << c.name;
    c.between(first, second);
    ASSERT_TRUE(Append("two\n")) << c.name;
    EXPECT_EQ(testsupport::ReadFile(kLog), c.log_after) << c.name;
    EXPECT_EQ(testsupport::ReadFile(first.File(c.other)), c.other_after) << c.name;
  }
}

TEST(AppendToFile, FailsWhereNoFileCanBeMadeAndRecovers) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  ASSERT_TRUE(Append("one\n"));
  fs::remove(kLog);
  fs::create_directory(kLog);  // the path names a folder now
  EXPECT_FALSE(Append("lost\n"));
  fs::remove(kLog);
  EXPECT_TRUE(Append("two\n"));
  EXPECT_EQ(testsupport::ReadFile(kLog), "two\n");
}

// Threads append numbered messages of many sizes while the log is renamed
// away again and again: every message is whole in exactly one of the files.
TEST(AppendToFile, ThreadsAppendWholeMessagesWhileTheLogIsRotated) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  constexpr int kThreads = 4;
  constexpr int kMessages = 300;
  std::atomic<int> running{kThreads};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &running, &failed] {
      for (int i = 0; i < kMessages; ++i) {
        std::string message = std::to_string(t) + ":" + std::to_string(i) + ":" +
                              std::string(MessageSize(t, i), static_cast<char>('a' + t)) + "\n";
        if (!Append(message)) failed = true;
      }
      --running;
    });
  }
  int rotations = 0;
  while (running > 0) {
    std::error_code error;  // the log may not be there yet, or be held a moment
    fs::rename(kLog, "L.log." + std::to_string(rotations), error);
    if (!error) ++rotations;
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed);

  std::set<std::pair<int, int>> seen;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    std::istringstream lines(testsupport::ReadFile(entry.path().string()));
    std::string line;
    while (std::getline(lines, line)) {
      int t = -1, i = -1;
      size_t first = line.find(':'), second = line.find(':', first + 1);
      ASSERT_NE(second, std::string::npos) << "a torn message in " << entry.path();
      t = std::stoi(line.substr(0, first));
      i = std::stoi(line.substr(first + 1, second - first - 1));
      ASSERT_EQ(line.substr(second + 1), std::string(MessageSize(t, i), static_cast<char>('a' + t)))
          << "a torn message in " << entry.path();
      EXPECT_TRUE(seen.insert({t, i}).second) << "message " << t << ":" << i << " twice";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kMessages));
}

}  // namespace
}  // namespace common
