// ExtractFile and its trace log, with archives made by the real zip tool and
// the unpacker loaded as a host's FetchKit loads it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fetch_kit/extract.h"
#include "fetch_kit/fetch_kit.h"
#include "fetch_kit/trace_log.h"
#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "unzip/tests/python_zip.h"
#include "unzip/tests/zip_builder.h"
#include "unzip/unzip_interface.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::SameFile;
using testsupport::ScopedChdir;
using testsupport::TempDir;
using testsupport::WriteFile;

using ExtractFileFn = int(FETCHKIT_CALL*)(const char*, const char*);

const std::string kLibDir = LIB_DIR;
const std::string kFetchKit = testsupport::SharedLibraryName("FetchKit");
const char kNumber[] = "-?[0-9]+";

// The entries of a log: it must start with a line break and not end with one.
// The log is a text file, so on Windows each line break is written "\r\n".
std::vector<std::string> LogEntries(const std::string& path) {
  std::string text = testsupport::UnixLineEnds(ReadFile(path));
  if (text.empty() || text[0] != '\n') return {"(no log, or no leading line break)"};
  std::vector<std::string> entries;
  size_t start = 1;
  for (;;) {
    size_t end = text.find('\n', start);
    entries.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

// Each entry matches its pattern, and there are as many entries as patterns.
void ExpectEntries(const std::vector<std::string>& entries,
                   const std::vector<std::string>& patterns) {
  ASSERT_EQ(entries.size(), patterns.size()) << ::testing::PrintToString(entries);
  for (size_t i = 0; i < patterns.size(); ++i) {
    EXPECT_TRUE(std::regex_match(entries[i], std::regex(patterns[i])))
        << "entry " << i << ": \"" << entries[i] << "\" does not match " << patterns[i];
  }
}

// The header and the four record entries that every call that got memory
// writes first.
std::vector<std::string> Opening() {
  std::string n = kNumber;
  return {"First line of traceing",
          "[0-9]+:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}",
          "",
          "DCL globalAlloc successfull " + n,
          "DCL globalLock successfull " + n,
          "USERFUNCTIONS globalAlloc successfull " + n,
          "USERFUNCTIONS globalLock successfull " + n};
}

// The FetchKit library copied into a folder of its own, maybe with a library
// named like the unpacker beside it, and opened from there as a host would.
class FetchKitCopy {
 public:
  FetchKitCopy(const std::string& folder, const std::string& unpacker)
      : module_(Copy(folder, unpacker)), extract(module_.Get<ExtractFileFn>("ExtractFile")) {}
  const std::string& error() const { return module_.error(); }

 private:
  static std::string Copy(const std::string& folder, const std::string& unpacker) {
    fs::copy_file(kLibDir + "/" + kFetchKit, folder + "/" + kFetchKit);
    if (!unpacker.empty()) fs::copy_file(unpacker, folder + "/Norvunzip32.dll");
    return folder + "/" + kFetchKit;
  }

  testsupport::Module module_;

 public:
  const ExtractFileFn extract;
};

class ExtractFileTest : public ::testing::Test {
 protected:
  ExtractFileTest() : in_work_(work_.path()) {}

  // Files (name, content) zipped by the real zip tool with `flags`.
  std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files,
                      std::vector<std::string> flags = {}) {
    std::string source = files_.File("src" + std::to_string(archives_));
    std::string archive = files_.File("archive" + std::to_string(archives_++) + ".zip");
    EXPECT_TRUE(testsupport::ZipFiles(source, files, archive, flags));
    return archive;
  }

  std::string StandardZip() {
    return MakeZip({{"setup.ini", "[setup]\n"}, {"bin/tool.dat", "tool"},
                    {"doc/en/readme.txt", "read me"}});
  }

  void ExpectStandardFiles() {
    EXPECT_EQ(ReadFile("setup.ini"), "[setup]\n");
    EXPECT_EQ(ReadFile("bin/tool.dat"), "tool");
    EXPECT_EQ(ReadFile("doc/en/readme.txt"), "read me");
  }

  TempDir files_;    // archives, log folders, library copies
  TempDir work_;     // the current folder during the call
  TempDir outside_;  // must stay empty whatever the archive says
  ScopedChdir in_work_;
  int archives_ = 0;
};

TEST_F(ExtractFileTest, SuccessfulCallLogsEveryStepAndUnpacksIntoTheCurrentFolder) {
  std::string archive = StandardZip();
  WriteFile("setup.ini", "an older and longer setup file");
  std::string logs = files_.File("logs");  // missing: created by the call

  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), 0);
  ExpectStandardFiles();

  std::vector<std::string> expected = Opening();
  expected.insert(expected.end(),
                  {"szSearchPath :", ".+", std::string("Wiz_SingleEntryUnzip =  ") + kNumber,
                   "Wiz_SingleEntryUnzip returned  0", "Last line of traceing"});
  std::vector<std::string> entries = LogEntries(logs + "/InstallerUnzip.log");
  ExpectEntries(entries, expected);
  ASSERT_EQ(entries.size(), expected.size());
  EXPECT_TRUE(SameFile(entries[8], kLibDir + "/Norvunzip32.dll")) << entries[8];
  // Fixed memory: the locked address is the handle itself.
  EXPECT_EQ(entries[3].substr(entries[3].rfind(' ')), entries[4].substr(entries[4].rfind(' ')));
}

TEST_F(ExtractFileTest, HostFindsTheUnpackerBesideFetchKit) {
  std::string archive = StandardZip();
  testsupport::Module library(kLibDir + "/" + kFetchKit);
  ASSERT_TRUE(library.ok()) << library.error();
  auto extract = library.Get<ExtractFileFn>("ExtractFile");
  ASSERT_NE(extract, nullptr);
  std::string logs = files_.File("logs");
  EXPECT_EQ(extract(logs.c_str(), archive.c_str()), 0);
  library.Unload();
  ExpectStandardFiles();
  std::vector<std::string> entries = LogEntries(logs + "/InstallerUnzip.log");
  ASSERT_GE(entries.size(), 9u);
  EXPECT_TRUE(SameFile(entries[8], kLibDir + "/Norvunzip32.dll")) << entries[8];
}

TEST_F(ExtractFileTest, WithoutTheUnpackerTheLogEndsAtTheLoad) {
  TempDir library_dir;
  FetchKitCopy fetch_kit(library_dir.path(), "");
  ASSERT_NE(fetch_kit.extract, nullptr) << fetch_kit.error();
  // One in the current folder does not count.
  fs::copy_file(kLibDir + "/Norvunzip32.dll", work_.File("Norvunzip32.dll"));
  std::string archive = StandardZip();
  std::string logs = files_.File("logs");

  EXPECT_EQ(fetch_kit.extract(logs.c_str(), archive.c_str()), 1);
  EXPECT_FALSE(FileExists("setup.ini"));
  std::vector<std::string> expected = Opening();
  expected.insert(expected.end(),
                  {"szSearchPath :", "", "hUnzipDll == NULL", "Last line of traceing"});
  ExpectEntries(LogEntries(logs + "/InstallerUnzip.log"), expected);
}

TEST_F(ExtractFileTest, LibraryWithoutTheEntryPointGivesOne) {
  TempDir library_dir;
  FetchKitCopy fetch_kit(library_dir.path(), NO_ENTRY_MODULE);
  ASSERT_NE(fetch_kit.extract, nullptr) << fetch_kit.error();
  std::string archive = StandardZip();
  std::string logs = files_.File("logs");

  EXPECT_EQ(fetch_kit.extract(logs.c_str(), archive.c_str()), 1);
  EXPECT_FALSE(FileExists("setup.ini"));
  std::vector<std::string> expected = Opening();
  expected.insert(expected.end(), {"szSearchPath :", ".+", "Last line of traceing"});
  std::vector<std::string> entries = LogEntries(logs + "/InstallerUnzip.log");
  ExpectEntries(entries, expected);
  ASSERT_EQ(entries.size(), expected.size());
  EXPECT_TRUE(SameFile(entries[8], library_dir.path() + "/Norvunzip32.dll")) << entries[8];
}

TEST_F(ExtractFileTest, SecondCallLeavesOnlyItsOwnLog) {
  std::string archive = StandardZip();
  std::string logs = files_.File("logs");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), 0);
  std::string missing = files_.File("missing.zip");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), missing.c_str()), kUnzipNoArchive);

  std::vector<std::string> entries = LogEntries(logs + "/InstallerUnzip.log");
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "First line of traceing"), 1);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2], "Wiz_SingleEntryUnzip returned  9");
  EXPECT_EQ(entries.back(), "Last line of traceing");
}

TEST_F(ExtractFileTest, UnwritableLogDoesNotStopTheExtraction) {
  struct Case {
    const char* name;
    std::string folder;
  };
  const Case cases[] = {
      {"parent missing", files_.File("no/such/logs")},
      {"path over 255 characters", files_.File(std::string(250, 'L'))},
  };
  std::string archive = StandardZip();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("setup.ini");
    EXPECT_EQ(fetch_kit::ExtractFile(c.folder.c_str(), archive.c_str()), 0);
    ExpectStandardFiles();
    EXPECT_FALSE(FileExists(c.folder + "/InstallerUnzip.log"));
  }
  EXPECT_FALSE(FileExists(files_.File("no")));
}

TEST_F(ExtractFileTest, PasswordProtectedEntryIsSkippedWithoutAPassword) {
  // Were anything written into the password buffer, the unpacker would try
  // it and answer "bad password" (82); an unchanged buffer makes it skip.
  std::string archive = MakeZip({{"locked.txt", "secret"}}, {"-P", "opensesame"});
  std::string logs = files_.File("logs");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), kUnzipWarning);
  EXPECT_FALSE(FileExists("locked.txt"));
  std::vector<std::string> entries = LogEntries(logs + "/InstallerUnzip.log");
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2], "Wiz_SingleEntryUnzip returned  1");
}

TEST_F(ExtractFileTest, DamagedAndHostileArchivesAreReported) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i * 7 % 26);
  std::string good = MakeZip({{"data.txt", text}});
  std::string bytes = ReadFile(good);
  size_t data_start = 30 + (static_cast<unsigned char>(bytes[26]) | bytes[27] << 8) +
                      (static_cast<unsigned char>(bytes[28]) | bytes[29] << 8);
  bytes[data_start + 5] ^= 0x5A;
  bytes[data_start + 9] ^= 0x5A;
  WriteFile(files_.File("damaged.zip"), bytes);

  std::string outside = outside_.path();
#ifndef _WIN32  // a link planted before the extraction; Windows makes none here
  fs::create_symlink(outside, work_.File("planted"));
#endif
  WriteFile(files_.File("hostile.zip"), ziptest::BuildZip({
                                            {"../climb.txt", "x"},
                                            {outside + "/absolute.txt", "x"},
                                            {"away", outside, true},
                                            {"planted/through.txt", "x"},
                                            {"fine.txt", "fine"},
                                        }));
  struct Case {
    std::string archive;
    int result;
  };
  const Case cases[] = {
      {files_.File("damaged.zip"), kUnzipArchiveError},
      {files_.File("hostile.zip"), kUnzipWarning},
  };
  std::string logs = files_.File("logs");
  for (const Case& c : cases) {
    EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), c.archive.c_str()), c.result) << c.archive;
  }
  EXPECT_FALSE(FileExists("data.txt"));
  EXPECT_EQ(ReadFile("fine.txt"), "fine");
  EXPECT_FALSE(fs::is_symlink("away"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(FileExists((fs::path(work_.path()).parent_path() / "climb.txt").string()));
}

// The names in a folder, as UTF-8, sorted; folders end in '/'.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.push_back(item.path().filename().u8string() + (item.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Names and links that a hostile archive made by Python's zipfile holds:
// links that climb out through names that are not in canonical form or
// through Windows' separators and roots, devices Windows still maps,
// characters Windows cannot store. Nothing lands outside, no link is made
// that leads out, and a file is never replaced by another name's entry.
TEST_F(ExtractFileTest, HostileNamesAndLinksAreRefused) {
  using ziptest::PythonEntry;
  WriteFile("a_b.txt", "kept");
  std::vector<PythonEntry> entries = {
      {"a//x", "../../outside", PythonEntry::kLink},
      {"./././y", "../../../etc", PythonEntry::kLink},
      {"back", "..\\..\\x", PythonEntry::kLink},
      {"drive", "C:\\x", PythonEntry::kLink},
      {"drive2", "C:/x", PythonEntry::kLink},
      {"unc", "\\\\server\\share", PythonEntry::kLink},
      {"a?b.txt", "question"},
      {"ok.txt", "fine"},
  };
  const std::vector<std::string> devices = {"COM0",         "LPT0",         "COM\xC2\xB9",
                                            "COM\xC2\xB2",  "COM\xC2\xB3",  "LPT\xC2\xB9",
                                            "LPT\xC2\xB2",  "lpt\xC2\xB3.txt"};
  for (const std::string& device : devices) entries.push_back({device, "device"});
  std::string archive = files_.File("hostile.zip");
  ASSERT_TRUE(ziptest::PythonZip(archive, entries, files_.path()));

  std::string logs = files_.File("logs");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), kUnzipWarning);
  EXPECT_EQ(ReadFile("ok.txt"), "fine");
  EXPECT_EQ(ReadFile("a_b.txt"), "kept");
  for (const char* link : {"a/x", "y", "back", "drive", "drive2", "unc"}) {
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << link;
  }
  EXPECT_TRUE(fs::is_empty(outside_.path()));
  // POSIX writes the names Windows refuses; no link is made anywhere.
  std::vector<std::string> expected = {"a_b.txt", "ok.txt"};
  if (!kWindows) {
    expected.push_back("a?b.txt");
    expected.insert(expected.end(), devices.begin(), devices.end());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(work_.path()), expected);
}

// Names flagged UTF-8 are written as such whatever the host's locale; on
// Windows a name the code page cannot hold is refused and reported.
TEST_F(ExtractFileTest, NamesFlaggedUtf8) {
  const std::string cafe = "caf\xC3\xA9.txt", nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  std::string archive = files_.File("utf8.zip");
  ASSERT_TRUE(ziptest::PythonZip(archive, {{cafe, "coffee"}, {nihon, "sun"}}, files_.path()));
  std::string logs = files_.File("logs");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()),
            kWindows ? kUnzipWarning : kUnzipOk);
  std::vector<std::string> expected = {cafe};
  if (!kWindows) expected.push_back(nihon);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(work_.path()), expected);
#ifndef _WIN32
  EXPECT_EQ(ReadFile(cafe), "coffee");
  EXPECT_EQ(ReadFile(nihon), "sun");
#endif
}

// ExtractFile replaces without a question, so a file where the archive has
// a folder makes way for it, on every system alike.
TEST_F(ExtractFileTest, FolderEntryReplacesAFileWhenOverwriting) {
  WriteFile("config", "old settings");
  WriteFile("data", "old data");
  std::string archive = files_.File("folders.zip");
  ASSERT_TRUE(ziptest::PythonZip(archive,
                                 {{"config/", "", ziptest::PythonEntry::kFolder},
                                  {"data/x.txt", "x"}},
                                 files_.path()));
  std::string logs = files_.File("logs");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), kUnzipOk);
  EXPECT_TRUE(fs::is_directory("config"));
  EXPECT_EQ(ReadFile("data/x.txt"), "x");
}

// A file whose entry fails keeps the copy that was there, byte for byte,
// and nothing of the failed write stays behind.
TEST_F(ExtractFileTest, DamagedEntryKeepsTheInstalledCopy) {
  fs::create_directories("app");
  std::string installed(20000, '\0');
  for (size_t i = 0; i < installed.size(); ++i) installed[i] = static_cast<char>(i * 31 % 251);
  WriteFile("app/setup.exe", installed);
  // Stored data whose recorded CRC-32 is not its own: all of it is written
  // before the mismatch shows.
  std::string archive = files_.File("damaged-update.zip");
  WriteFile(archive, ziptest::BuildZip({{"app/setup.exe", std::string(50000, 'n'), false, -1,
                                         0, 0, 0x1234}}));
  std::string logs = files_.File("logs");
  EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), kUnzipArchiveError);
  EXPECT_TRUE(ReadFile("app/setup.exe") == installed);
  EXPECT_EQ(Listing("app"), std::vector<std::string>{"setup.exe"});
}

// A folder on a file system of its own, a few pages large, mounted for the
// life of the object. Mounting needs root; ok() says whether it worked.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
    mounted_ = RunProcess({"mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", folder_})
                   .exit_code == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) RunProcess({"umount", "-l", folder_});
  }
  bool ok() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(ExtractFileTest, FullDiskKeepsTheInstalledCopy) {
  std::string disk = files_.File("disk");
  fs::create_directories(disk);
  SmallFileSystem small(disk);
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  std::string installed(16384, '\0');
  std::string update(512 * 1024, '\0');
  uint32_t state = 12345;
  for (std::string* data : {&installed, &update}) {
    for (char& c : *data) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 23);  // does not deflate much
    }
  }
  WriteFile(disk + "/app.bin", installed);
  std::string archive = files_.File("update.zip");
  ASSERT_TRUE(ziptest::PythonZip(archive, {{"app.bin", update}}, files_.path()));
  std::string logs = files_.File("logs");
  {
    ScopedChdir on_disk(disk);
    EXPECT_EQ(fetch_kit::ExtractFile(logs.c_str(), archive.c_str()), kUnzipDiskFull);
  }
  EXPECT_TRUE(ReadFile(disk + "/app.bin") == installed);
  EXPECT_EQ(Listing(disk), std::vector<std::string>{"app.bin"});
}

TEST(TraceLog, WritesEntriesUpToItsLevel) {
  TempDir dir;
  {
    fetch_kit::TraceLog log(dir.path().c_str(), "trace.log", 1);
    log.Write("too detailed", 2);
    log.WriteValue("value", -2147483647 - 1, 1);
    log.WriteValue("wide", int64_t{1} << 40, 1);
    log.Write("plain", 1);
  }
  std::vector<std::string> expected = Opening();
  expected.resize(3);
  expected.insert(expected.end(), {"value -2147483648", "wide 1099511627776", "plain",
                                   "Last line of traceing"});
  ExpectEntries(LogEntries(dir.File("trace.log")), expected);
}

}  // namespace
