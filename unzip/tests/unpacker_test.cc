// The unpacker on archives made by the real zip tool, and on hostile ones
// laid out byte by byte.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "unzip/tests/python_zip.h"
#include "unzip/tests/zip_builder.h"
#include "unzip/unpacker.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::ScopedChdir;
using testsupport::TempDir;
using testsupport::WriteFile;

// What the callbacks saw; callbacks carry no context pointer.
std::string printed;
// Entry names the password callback was asked about, in call order; the encrypted-entry test
// expects exactly one, "secret.txt".
std::vector<std::string> password_entries;
// Starts true and turns false for good once any byte of any buffer handed to Password is not NUL,
// so it shows whether every buffer arrived cleared.
bool password_buffer_was_empty = true;
// Copied into the library's buffer by Password; empty by default, so only an empty password is
// offered unless a test sets one.
std::string password_to_give;
// Password's return value: tests leave it at 1 when the encrypted entry should be skipped, and set
// 0 together with a password they want tried.
int password_answer = 1;
// What Replace answers each time the library asks whether an existing file may be replaced.
int replace_answer = kReplaceNo;
// Counts Replace calls; FolderOverFileFollowsTheReplaceRules expects 2 on POSIX and 3 where case
// is folded.
int replace_questions = 0;

// Appends exactly `size` bytes rather than reading up to a NUL, so contents sent with to_stdout
// arrive whole; returning `size` tells the library every byte was taken.
int Print(char* text, unsigned long size) {
  printed.append(text, size);
  return static_cast<int>(size);
}

// Ignores which file is meant: every question gets the same answer, and each one is counted.
int Replace(char*) {
  ++replace_questions;
  return replace_answer;
}

// Records the entry and checks all `size` bytes before writing; strncpy then copies at most size -
// 1 bytes of the password and pads the shorter rest of those bytes with NUL, leaving the last byte
// as the library handed it.
int Password(char* buffer, int size, const char*, const char* entry) {
  password_entries.emplace_back(entry);
  for (int i = 0; i < size; ++i) password_buffer_was_empty &= buffer[i] == '\0';
  std::strncpy(buffer, password_to_give.c_str(), static_cast<size_t>(size) - 1);
  return password_answer;
}

// One record per send_application_message call, in the order the library reports entries.
struct Reported {
  std::string name, method;
  unsigned long size, compressed, crc;
  unsigned ratio;
};
std::vector<Reported> reported;

// Keeps only the fields the tests check; the unnamed parameters are received and ignored.
void Message(unsigned long size, unsigned long compressed, unsigned ratio, unsigned, unsigned,
             unsigned, unsigned, unsigned, char, char* name, char* method, unsigned long crc,
             char) {
  reported.push_back({name, method, size, compressed, crc, ratio});
}

// Sets access and modification time alike; ASSERT_EQ in a void helper returns only from this
// helper, so the calling test goes on after the failure is reported.
void SetTime(const std::string& path, time_t when) {
  struct utimbuf times = {when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Runs each test inside a fresh, empty working folder with the callbacks wired to the globals
// above; the globals outlive a single test, so the constructor resets every one of them.
class UnpackerTest : public ::testing::Test {
 protected:
  // in_work_ is declared after work_, so work_ already exists when its path is taken here; the
  // folder change lasts for the fixture's life.
  UnpackerTest() : in_work_(work_.path()) {
    printed.clear();
    password_entries.clear();
    password_buffer_was_empty = true;
    password_to_give.clear();
    password_answer = 1;
    replace_answer = kReplaceNo;
    replace_questions = 0;
    reported.clear();
    // Defaults for every test: folders named in stored paths are made, and existing files are
    // replaced without asking.
    options_.recreate_folders = 1;
    options_.overwrite = 1;
    functions_.print = Print;
    functions_.replace = Replace;
    functions_.password = Password;
    functions_.send_application_message = Message;
  }

  // Files under src/ (name, content) zipped by the real zip tool with `flags`.
  std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files,
                      std::vector<std::string> flags = {}) {
    // Each call reuses the same src folder and takes a new archive name from archives_, so
    // archives of one test never collide; removing src afterwards keeps one call's files out of
    // the next.
    std::string source = sources_.File("src");
    std::string archive = sources_.File("archive" + std::to_string(archives_++) + ".zip");
    EXPECT_TRUE(testsupport::ZipFiles(source, files, archive, flags));
    fs::remove_all(source);
    return archive;
  }

  // Shares the archives_ counter with MakeZip, so built and zipped archives of one test get
  // distinct names.
  std::string WriteZip(const std::vector<ziptest::ZipEntry>& entries) {
    std::string archive = sources_.File("built" + std::to_string(archives_++) + ".zip");
    WriteFile(archive, ziptest::BuildZip(entries));
    return archive;
  }

  // The lists are taken by value, so the char pointers into these copies stay valid for the whole
  // call; an empty list goes over as a count of 0 and a null array, and archive_name_ keeps the
  // path alive behind options_.archive_name.
  int Unzip(const std::string& archive, std::vector<std::string> include = {},
            std::vector<std::string> exclude = {}) {
    archive_name_ = archive;
    options_.archive_name = &archive_name_[0];
    std::vector<char*> in, ex;
    for (auto& name : include) in.push_back(&name[0]);
    for (auto& name : exclude) ex.push_back(&name[0]);
    return unzip::SingleEntryUnzip(static_cast<int>(in.size()), in.empty() ? nullptr : in.data(),
                                   static_cast<int>(ex.size()), ex.empty() ? nullptr : ex.data(),
                                   &options_, &functions_);
  }

  TempDir sources_;  // archives and what goes into them
  // Links planted by the tests point here; after an extraction it must hold nothing the archive
  // put there.
  TempDir outside_;  // must stay empty whatever the archive says
  TempDir work_;
  // Changes into work_ for the fixture's life, so relative names in the tests and in the archives
  // land there.
  ScopedChdir in_work_;
  // Zero-initialized, so every option a test does not set is off.
  DCL options_ = {};
  USERFUNCTIONS functions_ = {};
  std::string archive_name_;
  int archives_ = 0;
};

TEST_F(UnpackerTest, RecreatesFoldersAndOverwritesInTheCurrentFolder) {
  // More than one read block, so the data streams through in pieces.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // Multiplying the index by 2654435761 and shifting spreads it over all byte values, so the data
  // barely compresses and stays about 3 MiB inside the archive.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string archive =
      MakeZip({{"top.txt", "new top"}, {"dir/a.txt", "new a"}, {"dir/sub/big.bin", big}});
  // Longer than the new content, so a replaced file that kept its old tail would fail the check
  // below.
  WriteFile("top.txt", "old content, longer than the new one");

  EXPECT_EQ(Unzip(archive), kUnzipOk) << printed;
  EXPECT_EQ(ReadFile("top.txt"), "new top");
  EXPECT_EQ(ReadFile("dir/a.txt"), "new a");
  EXPECT_TRUE(ReadFile("dir/sub/big.bin") == big);
  // Uncompressed bytes of the three files: 3145745 + 7 ("new top") + 5 ("new a") = 3145757.
  EXPECT_EQ(functions_.total_size, big.size() + 7 + 5);
  EXPECT_EQ(functions_.member_count, 5u);  // three files and two folders
  EXPECT_NE(printed.find("inflating: dir/sub/big.bin"), std::string::npos) << printed;
}

TEST_F(UnpackerTest, HonoursTheOptionsAndNameLists) {
  const time_t kLongAgo = 946684800;  // 2000-01-01
  // 2038-01-01: far ahead of the archive's entries, and still within a
  // 32-bit time_t, which the i686 DLL's file times are.
  const time_t kFuture = 2145916800;
  // One run over the same archive: options changed from the defaults, name lists, the time given
  // to the existing top.txt, the expected result, and what must or must not be on disk.
  struct Case {
    const char* name;
    std::function<void(DCL&)> set;
    std::vector<std::string> include, exclude;
    time_t existing_time;
    int result;
    // Path and expected content; nullptr: must not exist.
    std::vector<std::pair<std::string, const char*>> expect;
  };
  const Case cases[] = {
      {"defaults", [](DCL&) {}, {}, {}, kLongAgo, kUnzipOk,
       {{"top.txt", "new top"}, {"dir/a.txt", "new a"}, {"dir/sub/b.log", "new b"}}},
      {"flat", [](DCL& o) { o.recreate_folders = 0; }, {}, {}, kLongAgo, kUnzipOk,
       {{"a.txt", "new a"}, {"b.log", "new b"}, {"dir", nullptr}}},
      {"keep existing", [](DCL& o) { o.overwrite = 0; }, {}, {}, kLongAgo, kUnzipOk,
       {{"top.txt", "old top"}, {"dir/a.txt", "new a"}}},
      {"ask, answer no", [](DCL& o) { o.overwrite = 0; o.prompt_to_overwrite = 1; }, {}, {},
       kLongAgo, kUnzipOk, {{"top.txt", "old top"}}},
      {"freshen older", [](DCL& o) { o.freshen = 1; }, {}, {}, kLongAgo, kUnzipOk,
       {{"top.txt", "new top"}, {"dir/a.txt", nullptr}}},
      {"newer only, disk is newer", [](DCL& o) { o.extract_only_newer = 1; }, {}, {}, kFuture,
       kUnzipOk, {{"top.txt", "old top"}, {"dir/a.txt", "new a"}}},
      {"test only", [](DCL& o) { o.test_only = 1; }, {}, {}, kLongAgo, kUnzipOk,
       {{"top.txt", "old top"}, {"dir", nullptr}}},
      {"listing", [](DCL& o) { o.verbose_listing = 1; }, {}, {}, kLongAgo, kUnzipOk,
       {{"top.txt", "old top"}, {"dir", nullptr}}},
      {"target folder", [](DCL& o) { o.target_folder = const_cast<char*>("out/deeper"); }, {},
       {}, kLongAgo, kUnzipOk,
       {{"out/deeper/top.txt", "new top"}, {"out/deeper/dir/a.txt", "new a"},
        {"top.txt", "old top"}}},
      {"include and exclude", [](DCL&) {}, {"dir/*"}, {"*.log"}, kLongAgo, kUnzipOk,
       {{"top.txt", "old top"}, {"dir/a.txt", "new a"}, {"dir/sub/b.log", nullptr}}},
      {"case-insensitive lists", [](DCL& o) { o.case_insensitive = 1; }, {"TOP.TXT"}, {},
       kLongAgo, kUnzipOk, {{"top.txt", "new top"}, {"dir", nullptr}}},
      {"no match", [](DCL&) {}, {"*.exe"}, {}, kLongAgo, kUnzipNoMatch,
       {{"top.txt", "old top"}, {"dir", nullptr}}},
  };
  std::string archive =
      MakeZip({{"top.txt", "new top"}, {"dir/a.txt", "new a"}, {"dir/sub/b.log", "new b"}});
  // In "freshen older" the year-2000 top.txt is older than its entry and is replaced, while
  // dir/a.txt, absent from disk, is not made; in "newer only" top.txt dated kFuture is newer and
  // stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the working folder, so each case starts from only the old top.txt written next.
    for (const auto& item : fs::directory_iterator(work_.path())) fs::remove_all(item.path());
    WriteFile("top.txt", "old top");
    SetTime("top.txt", c.existing_time);
    printed.clear();
    // Options are rebuilt per case, so one case's setting never carries into the next.
    options_ = DCL{};
    options_.recreate_folders = 1;
    options_.overwrite = 1;
    c.set(options_);
    EXPECT_EQ(Unzip(archive, c.include, c.exclude), c.result) << printed;
    for (const auto& [path, content] : c.expect) {
      if (content == nullptr) {
        EXPECT_FALSE(FileExists(path)) << path;
      } else {
        EXPECT_EQ(ReadFile(path), content) << path;
      }
    }
  }
  // Only "ask, answer no" prompts, so this shows the prompting path was taken at least once.
  EXPECT_GT(replace_questions, 0);
}

TEST_F(UnpackerTest, ListingAndTestingReportThroughPrint) {
  std::string archive = MakeZip({{"one.txt", "first file"}, {"two/three.txt", "third file"}});
  options_.verbose_listing = 1;
  EXPECT_EQ(Unzip(archive), kUnzipOk);
  EXPECT_NE(printed.find("two/three.txt"), std::string::npos) << printed;
  options_.verbose_listing = 0;
  options_.test_only = 1;
  printed.clear();
  EXPECT_EQ(Unzip(archive), kUnzipOk);
  EXPECT_NE(printed.find("testing: one.txt"), std::string::npos) << printed;
  // quiet = 2 silences the testing output completely.
  options_.quiet = 2;
  printed.clear();
  EXPECT_EQ(Unzip(archive), kUnzipOk);
  EXPECT_EQ(printed, "");
  // Contents to the print callback instead of the disk.
  options_.test_only = 0;
  // quiet is still 2, so printed must hold exactly the entry's bytes with no header lines.
  options_.to_stdout = 1;
  EXPECT_EQ(Unzip(archive, {"two/*"}), kUnzipOk);
  EXPECT_EQ(printed, "third file");
  EXPECT_FALSE(FileExists("two"));
}

TEST_F(UnpackerTest, ReportsEachEntryAndTheTotals) {
  // 40000 identical bytes deflate to far less than a tenth of their size.
  std::string text(40000, 't');
  std::string deflated = MakeZip({{"text.txt", text}});
  EXPECT_EQ(Unzip(deflated), kUnzipOk) << printed;
  ASSERT_EQ(reported.size(), 1u);
  const Reported& r = reported[0];
  EXPECT_EQ(r.name, "text.txt");
  EXPECT_EQ(r.method, "Defl:N");
  EXPECT_EQ(r.size, text.size());
  EXPECT_GT(r.compressed, 0u);
  EXPECT_LT(r.compressed, text.size() / 10);
  EXPECT_EQ(r.crc, ziptest::Crc32(text));
  // ratio is the thousandths saved, with integer division: a compressed size of 100 gives 1000 -
  // 100000 / 40000 = 1000 - 2 = 998.
  EXPECT_EQ(r.ratio, 1000 - r.compressed * 1000 / text.size());
  EXPECT_EQ(functions_.total_size_compressed, r.compressed);
  EXPECT_EQ(functions_.compression_factor, r.ratio);

  // The same with zip64 records, which put the directory's place elsewhere.
  Reported plain = r;
  reported.clear();
  // -fz makes the zip tool write zip64 records; the reported compressed size and CRC must come out
  // the same.
  EXPECT_EQ(Unzip(MakeZip({{"text.txt", text}}, {"-fz"})), kUnzipOk) << printed;
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].compressed, plain.compressed);
  EXPECT_EQ(reported[0].crc, plain.crc);

  // Stored entries, two of one name: each report gets its own record.
  reported.clear();
  // Both entries are extracted under one name; overwrite is on, so the second one is what stays on
  // disk.
  EXPECT_EQ(Unzip(WriteZip({{"same.txt", "first"}, {"same.txt", "second, longer"}})), kUnzipOk);
  ASSERT_EQ(reported.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::string data = i == 0 ? "first" : "second, longer";
    EXPECT_EQ(reported[i].method, "Stored");
    EXPECT_EQ(reported[i].compressed, data.size());
    EXPECT_EQ(reported[i].crc, ziptest::Crc32(data));
  }
  EXPECT_EQ(functions_.member_count, 2u);
  // 5 bytes of "first" plus 14 of "second, longer"; the entries are stored, so compressed equals
  // size.
  EXPECT_EQ(functions_.total_size_compressed, 19u);
  EXPECT_EQ(ReadFile("same.txt"), "second, longer");
}

TEST_F(UnpackerTest, ShowsTheArchiveComment) {
  std::string bytes = ziptest::BuildZip({{"a.txt", "a"}});
  // The comment holds the end-record signature, so a reader scanning from the end of the file
  // meets that signature inside the comment first.
  const std::string comment = "Welcome, PK\x05\x06 inside";
  // The last two bytes of the end record are the comment length, low byte first; the comment's 20
  // bytes fit in the low byte.
  bytes[bytes.size() - 2] = static_cast<char>(comment.size());
  bytes += comment;
  WriteFile(sources_.File("commented.zip"), bytes);
  options_.show_comment = 1;
  EXPECT_EQ(Unzip(sources_.File("commented.zip")), kUnzipOk) << printed;
  EXPECT_NE(printed.find(comment), std::string::npos) << printed;
  EXPECT_EQ(functions_.comment_length, comment.size());
  EXPECT_EQ(ReadFile("a.txt"), "a");
}

TEST_F(UnpackerTest, EncryptedEntryWithoutPasswordIsSkipped) {
  // secret.txt is encrypted with -P; plain.txt is then added unencrypted, and -j stores it under
  // its bare name.
  std::string archive = MakeZip({{"secret.txt", "hidden words"}}, {"-P", "letmein"});
  WriteFile(sources_.File("plain.txt"), "open");
  ASSERT_EQ(RunProcess({"zip", "-q", "-j", archive, sources_.File("plain.txt")}).exit_code, 0);

  // password_answer is still 1, so the encrypted entry is skipped with a warning while the plain
  // one is extracted.
  EXPECT_EQ(Unzip(archive), kUnzipWarning) << printed;
  EXPECT_EQ(password_entries, std::vector<std::string>{"secret.txt"});
  EXPECT_TRUE(password_buffer_was_empty);
  EXPECT_FALSE(FileExists("secret.txt"));
  EXPECT_EQ(ReadFile("plain.txt"), "open");
  EXPECT_NE(printed.find("skipping: secret.txt"), std::string::npos) << printed;

  // Second run: the right password with answer 0 gives a full extraction.
  password_to_give = "letmein";
  password_answer = 0;
  EXPECT_EQ(Unzip(archive), kUnzipOk) << printed;
  EXPECT_EQ(ReadFile("secret.txt"), "hidden words");
}

TEST_F(UnpackerTest, WrongPasswordGivesBadPassword) {
  std::string archive = MakeZip({{"secret.txt", std::string(5000, 's')}}, {"-P", "letmein"});
  password_to_give = "wrong";
  password_answer = 0;
  EXPECT_EQ(Unzip(archive), kUnzipBadPassword) << printed;
  EXPECT_FALSE(FileExists("secret.txt"));
}

TEST_F(UnpackerTest, DamagedOrMissingArchivesFail) {
  std::string text(20000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 % 26));
  std::string archive = MakeZip({{"data.txt", text}});
  std::string bytes = ReadFile(archive);

  // Flip bits inside the compressed data, after the local header (30 bytes,
  // then the name and the extra field, whose lengths sit at 26 and 28).
  size_t data_start = 30 + (static_cast<unsigned char>(bytes[26]) | bytes[27] << 8) +
                      (static_cast<unsigned char>(bytes[28]) | bytes[29] << 8);
  // For "data.txt" (8 bytes) and an extra field of n bytes, the data starts at 38 + n; bytes 5 and
  // 9 of the stream are flipped.
  std::string damaged = bytes;
  damaged[data_start + 5] ^= 0x55;
  damaged[data_start + 9] ^= 0x55;
  WriteFile(sources_.File("damaged.zip"), damaged);
  // Half the file: the central directory at the end is gone, so the file no longer counts as an
  // archive.
  WriteFile(sources_.File("cut.zip"), bytes.substr(0, bytes.size() / 2));
  WriteFile(sources_.File("text.zip"), "just some text, not an archive");

  struct Case {
    std::string archive;
    int result;
  };
  // Only damaged data keeps the archive readable and yields the archive error; a cut, unrelated or
  // missing file gives kUnzipNoArchive.
  const Case cases[] = {
      {sources_.File("damaged.zip"), kUnzipArchiveError},
      {sources_.File("cut.zip"), kUnzipNoArchive},
      {sources_.File("text.zip"), kUnzipNoArchive},
      {sources_.File("missing.zip"), kUnzipNoArchive},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unzip(c.archive), c.result) << c.archive << "\n" << printed;
    // No case may leave even a partial data.txt behind.
    EXPECT_FALSE(FileExists("data.txt")) << c.archive;
  }
}

TEST_F(UnpackerTest, DeclaredSizeMustMatchTheData) {
  // liar.bin holds 100 bytes against a stated 4 and short.bin holds 10 against 4000.
  std::string archive = WriteZip({{"liar.bin", std::string(100, 'L'), false, 4},
                                  {"short.bin", std::string(10, 'S'), false, 4000},
                                  {"honest.txt", "ok"}});
  // Both mismatched entries are refused, honest.txt after them is still extracted, and the overall
  // result is the archive error.
  EXPECT_EQ(Unzip(archive), kUnzipArchiveError) << printed;
  EXPECT_FALSE(FileExists("liar.bin"));
  EXPECT_FALSE(FileExists("short.bin"));
  EXPECT_EQ(ReadFile("honest.txt"), "ok");
}

#ifndef _WIN32
// Symbolic links: zip archives carry them from POSIX systems, and the
// unpacker makes them only there.
TEST_F(UnpackerTest, RefusesEntriesThatLeaveTheTargetFolder) {
  std::string outside = outside_.path();
  // Both links exist before extraction, so entries named through them would land outside if
  // followed.
  fs::create_symlink(outside, "planted");  // a link already there
  fs::create_symlink(outside + "/victim.txt", "victim.txt");
  WriteFile(outside + "/victim.txt", "untouched");
  // Entries marked true are links whose data is the target: "link" points to an absolute folder,
  // "uplink" two levels up, "inner" to a file beside it.
  std::string archive = WriteZip({
      {"../escape.txt", "x"},
      {"a/../../escape2.txt", "x"},
      {"..\\escape3.txt", "x"},
      {outside + "/absolute.txt", "x"},
      {"C:/drive.txt", "x"},
      {"link", outside, true},
      {"link/through.txt", "x"},
      {"uplink", "../..", true},
      {"planted/through.txt", "x"},
      {"victim.txt", "replaced"},
      {"inner", "ok.txt", true},
      {"ok.txt", "fine"},
  });
  EXPECT_EQ(Unzip(archive), kUnzipWarning) << printed;
  EXPECT_EQ(ReadFile("ok.txt"), "fine");
  EXPECT_EQ(fs::read_symlink("inner"), "ok.txt");
  // victim.txt becomes a regular file in place of the planted link rather than being written
  // through it, so the file outside stays untouched.
  EXPECT_EQ(ReadFile("victim.txt"), "replaced");
  EXPECT_FALSE(fs::is_symlink("victim.txt"));
  EXPECT_FALSE(fs::is_symlink("link"));
  EXPECT_FALSE(FileExists("uplink"));
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "untouched");
  // Nothing landed outside: not in the folder the links pointed to, not
  // above the working folder.
  std::vector<std::string> outside_names;
  for (const auto& item : fs::directory_iterator(outside)) {
    outside_names.push_back(item.path().filename().string());
  }
  // Only the file the test put there; nothing reached the outside folder through planted or link.
  EXPECT_EQ(outside_names, std::vector<std::string>{"victim.txt"});
  for (const char* name : {"escape.txt", "escape2.txt", "escape3.txt"}) {
    EXPECT_FALSE(FileExists((fs::path(work_.path()).parent_path() / name).string())) << name;
  }
  // Each refused entry must be named in the output.
  for (const char* name : {"../escape.txt", "escape2.txt", "absolute.txt", "drive.txt",
                           "uplink", "planted/through.txt"}) {
    EXPECT_NE(printed.find(name), std::string::npos) << name << " not reported:\n" << printed;
  }
}

TEST_F(UnpackerTest, LinksMadeByZipAreCheckedToo) {
  std::string outside = outside_.path();
  fs::create_directories(sources_.File("src"));
  // away points out of the archive's folder and near to a sibling; -y makes zip store both as
  // links rather than following them.
  fs::create_symlink(outside, sources_.File("src/away"));
  fs::create_symlink("kept.txt", sources_.File("src/near"));
  std::string archive = MakeZip({{"kept.txt", "kept"}}, {"-y"});
  // away is refused, so the result is a warning while near is made.
  EXPECT_EQ(Unzip(archive), kUnzipWarning) << printed;
  EXPECT_FALSE(FileExists("away"));
  EXPECT_EQ(fs::read_symlink("near"), "kept.txt");
  EXPECT_EQ(ReadFile("near"), "kept");
}

// No link made by an extraction resolves outside the target folder, even
// when its target runs through another link of the same archive (made
// before or after it) or through a link that was there before.
TEST_F(UnpackerTest, LinksResolveInsideTheTargetFolder) {
  using ziptest::ZipEntry;
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    int result;
    std::vector<std::string> made;     // links that must exist afterwards
    std::vector<std::string> refused;  // links that must not
  };
  // "through an earlier link": d/l -> ".." stays inside, but through it d/l/../.. is the folder
  // above the working one, so x would reach escape outside and is refused; the later-link case
  // reverses the order, so the check cannot rely on what is already on disk.
  const Case cases[] = {
      {"through an earlier link",
       {{"d/l", "..", true}, {"x", "d/l/../../escape", true}}, kUnzipWarning, {"d/l"}, {"x"}},
      {"through a later link",
       {{"x", "e/m/../../escape", true}, {"e/m", "..", true}}, kUnzipWarning, {"e/m"}, {"x"}},
      {"through a link that was there", {{"via", "planted/victim.txt", true}}, kUnzipWarning, {},
       {"via"}},
      {"chain of inner links",
       {{"a/b.txt", "inner"}, {"up", "a", true}, {"deep/l", "../up/b.txt", true},
        {"early", "late/c.txt", true}, {"late", "a", true}},
       kUnzipOk, {"up", "deep/l", "early", "late"}, {}},
  };
  std::string outside = outside_.path();
  WriteFile(outside + "/victim.txt", "untouched");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& item : fs::directory_iterator(work_.path())) fs::remove_all(item.path());
    // planted points outside again for every case, since the folder was just emptied.
    fs::create_symlink(outside, "planted");
    printed.clear();
    EXPECT_EQ(Unzip(WriteZip(c.entries)), c.result) << printed;
    for (const std::string& link : c.made) EXPECT_TRUE(fs::is_symlink(link)) << link;
    for (const std::string& link : c.refused) {
      EXPECT_FALSE(fs::is_symlink(link)) << link;
      EXPECT_NE(printed.find(link), std::string::npos) << link << " not reported:\n" << printed;
    }
    // canonical resolves work_'s own path, so the prefix check below compares resolved paths with
    // a resolved root.
    fs::path root = fs::canonical(work_.path());
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      // planted is the test's own link to the outside and is skipped; every other link must
      // resolve under root.
      if (!item.is_symlink() || item.path().filename() == "planted") continue;
      // weakly_canonical follows links as far as the path exists, so a target missing at the end
      // still shows where it would lead.
      fs::path resolved = fs::weakly_canonical(item.path());
      EXPECT_EQ(resolved.string().rfind(root.string(), 0), 0u)
          << item.path() << " -> " << resolved;
    }
  }
  // Left from the last case: deep/l -> ../up/b.txt and up -> a, so reading it reads a/b.txt.
  EXPECT_EQ(ReadFile("deep/l"), "inner");
  EXPECT_EQ(ReadFile("early"), "");  // late/c.txt does not exist
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "untouched");
}

// An entry whose data does not match its CRC-32 is damaged: nothing of it is
// left on disk and the result is the "bad archive" code, as "unzip -t" says.
#endif  // _WIN32

#ifdef _WIN32
TEST_F(UnpackerTest, RefusesNamesThatAreDangerousOnWindows) {
  // Each refused name is one the Windows path rules reject; COM10.txt is kept because only
  // single-digit COM and LPT names are devices.
  std::string archive = WriteZip({
      {"CON", "x"},
      {"nul.txt", "x"},
      {"dir/COM1.log", "x"},
      {"LPT9", "x"},
      {"data.txt:hidden", "x"},
      {"trailing.", "x"},
      {"spaced ", "x"},
      {"folder./inside.txt", "x"},
      {"..\\escape.txt", "x"},
      {"C:/drive.txt", "x"},
      {"COM10.txt", "kept"},
      {"ok.txt", "fine"},
  });
  EXPECT_EQ(Unzip(archive), kUnzipWarning) << printed;
  std::vector<std::string> made;
  for (const auto& item : fs::recursive_directory_iterator(work_.path())) {
    // Only regular files are collected, by their bare names, then sorted for a stable comparison.
    if (item.is_regular_file()) made.push_back(item.path().filename().string());
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"COM10.txt", "ok.txt"}));
  for (const char* name : {"CON", "nul.txt", "dir/COM1.log", "LPT9", "data.txt:hidden",
                           "trailing.", "spaced ", "folder./inside.txt", "escape.txt",
                           "drive.txt"}) {
    // Each refused name must appear followed by a colon.
    EXPECT_NE(printed.find(std::string(name) + ":"), std::string::npos)
        << name << " not reported:\n" << printed;
  }
}
#endif  // _WIN32

// A file where an entry needs a folder goes only when the replace rules say
// so; otherwise the entry is skipped with a warning. Case matters for that
// only where the file system ignores it.
TEST_F(UnpackerTest, FolderOverFileFollowsTheReplaceRules) {
  using ziptest::PythonEntry;
#ifdef _WIN32
  const bool kFoldsCase = true;
#else
  const bool kFoldsCase = false;
#endif
  std::string archive = sources_.File("folders.zip");
  // Python writes config/ and NOTES/ as folder entries and Notes as a file, which no single folder
  // where case folds could hold side by side for the zip tool to read.
  ASSERT_TRUE(ziptest::PythonZip(archive,
                                 {{"config/", "", PythonEntry::kFolder},
                                  {"data/x.txt", "x"},
                                  {"Notes", "notes"},
                                  {"NOTES/", "", PythonEntry::kFolder}},
                                 sources_.path()));
  struct Case {
    const char* name;
    int overwrite, prompt, answer;
    bool replaced;  // the files gave way
    int result;
  };
  // overwrite replaces without asking; with prompting the answer decides; with neither, the files
  // stay and the entries are refused.
  const Case cases[] = {
      {"overwrite", 1, 0, kReplaceNo, true, kUnzipOk},
      {"ask, answer yes", 0, 1, kReplaceYes, true, kUnzipOk},
      {"ask, answer no", 0, 1, kReplaceNo, false, kUnzipWarning},
      {"neither", 0, 0, kReplaceYes, false, kUnzipWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& item : fs::directory_iterator(work_.path())) fs::remove_all(item.path());
    // Plain files where config/ and data/x.txt need folders.
    WriteFile("config", "old settings");
    WriteFile("data", "old data");
    options_.overwrite = c.overwrite;
    options_.prompt_to_overwrite = c.prompt;
    replace_answer = c.answer;
    replace_questions = 0;
    printed.clear();
    EXPECT_EQ(Unzip(archive), kFoldsCase || c.replaced ? c.result : kUnzipWarning) << printed;
    if (c.replaced) {
      EXPECT_TRUE(fs::is_directory("config"));
      EXPECT_EQ(ReadFile("data/x.txt"), "x");
    } else {
      EXPECT_EQ(ReadFile("config"), "old settings");
      EXPECT_EQ(ReadFile("data"), "old data");
      EXPECT_NE(printed.find("refused config/"), std::string::npos) << printed;
      EXPECT_NE(printed.find("refused data/x.txt"), std::string::npos) << printed;
    }
    // The archive's own file: a folder whose name differs only in case is
    // the same place where case is folded.
    if (kFoldsCase && c.replaced) {
      EXPECT_TRUE(fs::is_directory("Notes"));
    } else {
      EXPECT_EQ(ReadFile("Notes"), "notes");
      EXPECT_EQ(fs::is_directory("NOTES"), !kFoldsCase);
    }
    // One question for config and one for data, plus one for NOTES over Notes where case folds: 2
    // on POSIX, 3 on Windows.
    EXPECT_EQ(replace_questions, c.prompt ? (kFoldsCase ? 3 : 2) : 0);
  }
}

TEST_F(UnpackerTest, CrcMismatchIsAnArchiveError) {
  std::string text(30000, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 13 % 26));
  // Deflated by the real zip tool, its CRC-32 changed in both headers (local
  // at 14, central at 16), so the data inflates but does not match.
  std::string deflated = ReadFile(MakeZip({{"data.txt", text}}, {"-X"}));
  // The central header's CRC-32 sits 16 bytes after its signature; the local header's sits at 14
  // from the start of the file, where the only entry begins.
  size_t central = deflated.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  deflated[14] ^= 1;
  deflated[central + 16] ^= 1;
  WriteFile(sources_.File("deflated.zip"), deflated);
  WriteZip({});  // keeps the numbering of built archives apart
  struct Case {
    const char* name;
    std::string archive;
  };
  const Case cases[] = {
      {"stored", WriteZip({{"data.txt", "stored bytes", false, -1, 0, 0, 0x10}})},
      {"deflated", sources_.File("deflated.zip")},
  };
  for (const Case& c : cases) {
    // Testing and extracting must both catch the mismatch and leave no data.txt.
    for (int test_only : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (test_only ? ", testing" : ", extracting"));
      printed.clear();
      options_.test_only = test_only;
      EXPECT_EQ(Unzip(c.archive), kUnzipArchiveError) << printed;
      EXPECT_FALSE(FileExists("data.txt"));
      // The damaged entry is named in the output.
      EXPECT_NE(printed.find("data.txt"), std::string::npos) << printed;
    }
  }
}

// The result for an entry that cannot be read comes from what the archive
// records about it, whatever libarchive's message says.
TEST_F(UnpackerTest, ResultFollowsWhatTheArchiveRecords) {
  using ziptest::ZipEntry;
  struct Case {
    const char* name;
    ZipEntry entry;
    int result;
  };
  const std::string data(200, 'd');
  // Each entry is built with one recorded field changed; the expected code follows that field, not
  // the error text.
  const Case cases[] = {
      {"unknown method", {"m.bin", data, false, -1, 9}, kUnzipUnsupported},
      {"strong encryption", {"m.bin", data, false, -1, 0, 0x41}, kUnzipUnsupported},
      {"data past the end", {"m.bin", data, false, -1, 0, 0, 0, 1 << 20}, kUnzipEndOfArchive},
      {"sizes disagree", {"m.bin", data, false, -1, 0, 0, 0, 100}, kUnzipArchiveError},
  };
  // A password is ready, so an entry flagged encrypted is attempted rather than skipped.
  password_to_give = "any";
  password_answer = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed.clear();
    EXPECT_EQ(Unzip(WriteZip({c.entry})), c.result) << printed;
    // No case may leave m.bin on disk.
    EXPECT_FALSE(FileExists("m.bin"));
  }
}

}  // namespace
