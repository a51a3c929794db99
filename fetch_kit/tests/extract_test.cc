// ExtractFile and its trace log, with archives made by the real zip tool and
// the unpacker loaded as a host's FetchKit loads it.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fetch_kit/extract.h"
#include "fetch_kit/fetch_kit.h"
#include "fetch_kit/trace_log.h"
#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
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
