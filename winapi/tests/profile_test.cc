#include "winapi/profile.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/kernel.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

struct IniCase {
  const char* name;
  const char* contents;  // null: no file at all
  const char* section;
  const char* key;
  DWORD size;
  const char* expected;
};

const std::string kLong(300, 'x');
const std::string kLong255(255, 'x');
const std::string kLongFile = "[s]\nk=" + kLong + "\n";

const IniCase kCases[] = {
    {"plain", "[Subs]\naddress=http://h:80/p\n", "Subs", "address", 256, "http://h:80/p"},
    {"section_case", "[subscriptionservices]\naddress=v\n", "SubscriptionServices", "address", 256, "v"},
    {"key_case", "[S]\nADDRESS=v\n", "s", "Address", 256, "v"},
    {"spaces_around", "  [ S ]  \n\t key \t=\t  spaced value \t\r\n", "S", "key", 256, "spaced value"},
    {"crlf", "[S]\r\nk=v\r\nk2=w\r\n", "S", "k2", 256, "w"},
    {"double_quotes", "[S]\nk=\" quoted \"\n", "S", "k", 256, " quoted "},
    {"single_quotes", "[S]\nk='x'\n", "S", "k", 256, "x"},
    {"one_pair_only", "[S]\nk=\"\"x\"\"\n", "S", "k", 256, "\"x\""},
    {"unmatched_quote", "[S]\nk=\"x'\n", "S", "k", 256, "\"x'"},
    {"lone_quote", "[S]\nk=\"\n", "S", "k", 256, "\""},
    {"comment_line", "[S]\n;k=commented\nk=real\n", "S", "k", 256, "real"},
    {"semicolon_in_value", "[S]\nk=a ; b\n", "S", "k", 256, "a ; b"},
    {"equals_in_value", "[S]\nk=a=b\n", "S", "k", 256, "a=b"},
    {"first_key_wins", "[S]\nk=1\nk=2\n", "S", "k", 256, "1"},
    {"key_in_other_section", "[A]\nk=a\n[B]\nk=b\n", "B", "k", 256, "b"},
    {"missing_section", "[A]\nk=a\n", "B", "k", 256, "dflt"},
    {"missing_key", "[A]\nother=a\n", "A", "k", 256, "dflt"},
    {"key_before_any_section", "k=a\n[A]\n", "A", "k", 256, "dflt"},
    {"line_without_equals", "[A]\nk\n", "A", "k", 256, "dflt"},
    {"empty_value", "[A]\nk=\n", "A", "k", 256, ""},
    {"blank_value", "[A]\nk=   \n", "A", "k", 256, ""},
    {"empty_quotes", "[A]\nk=\"\"\n", "A", "k", 256, ""},
    {"long_value_cut", kLongFile.c_str(), "s", "k", 256, kLong255.c_str()},
    {"long_value_fits", kLongFile.c_str(), "s", "k", 301, kLong.c_str()},
    {"size_one", "[A]\nk=abc\n", "A", "k", 1, ""},
    {"default_cut", "[A]\n", "A", "k", 3, "df"},
    {"missing_file", nullptr, "A", "k", 256, "dflt"},
    {"no_final_newline", "[A]\nk=last", "A", "k", 256, "last"},
    {"utf8_bom", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", 256, "v"},
    {"utf8_bom_before_key", "\xEF\xBB\xBFk=v\n[A]\nk=a\n", "A", "k", 256, "a"},
    {"repeated_section_unread", "[A]\nx=1\n[B]\nk=b\n[a]\nk=2\n", "A", "k", 256, "dflt"},
    {"repeated_section_first", "[A]\nk=1\n[A]\nk=2\n", "A", "k", 256, "1"},
};

class ProfileTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(ProfileTest, ReadsAsWindowsDoes) {
  const IniCase& c = GetParam();
  TempDir dir;
  std::string path = dir.File("WebServices.ini");
  if (c.contents) WriteFile(path, c.contents);
  char buffer[512];
  std::memset(buffer, '#', sizeof buffer);
  DWORD n = GetPrivateProfileStringA(c.section, c.key, "dflt  ", buffer, c.size, path.c_str());
  EXPECT_STREQ(buffer, c.expected);
  EXPECT_EQ(n, std::strlen(c.expected));
  EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Files, ProfileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Profile, MissingFileSetsLastError) {
  TempDir dir;
  char buffer[16];
  SetLastError(0);
  GetPrivateProfileStringA("A", "k", nullptr, buffer, sizeof buffer, dir.File("none.ini").c_str());
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Profile, RelativePathIsTheCurrentDirectory) {
  TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=http://127.0.0.1:9/x\n");
  char buffer[256];
  EXPECT_EQ(GetPrivateProfileStringA("SubscriptionServices", "address", "d", buffer, 256,
                                     "./WebServices.ini"),
            20u);
  EXPECT_STREQ(buffer, "http://127.0.0.1:9/x");
}

TEST(Profile, ListsSectionAndKeyNames) {
  TempDir dir;
  std::string path = dir.File("a.ini");
  WriteFile(path, "[One]\na=1\nbb=2\n[Two]\n");
  char buffer[32];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("One\0Two\0\0", 9));
  n = GetPrivateProfileStringA("one", nullptr, "", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0bb\0\0", 6));
  // Cut short: size - 2 and still double-terminated.
  std::memset(buffer, '#', sizeof buffer);
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 6, path.c_str());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buffer, 7), std::string("One\0\0\0#", 7));
  // Windows' documented cut: the overflowing name is truncated, then two
  // NULs, and size - 2 (Wine's tests show "section1\0secti\0\0" for 16).
  std::memset(buffer, '#', sizeof buffer);
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 7, path.c_str());
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buffer, 8), std::string("One\0T\0\0#", 8));
  std::memset(buffer, '#', sizeof buffer);
  n = GetPrivateProfileStringA("One", nullptr, "", buffer, 5, path.c_str());
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buffer, 6), std::string("a\0b\0\0#", 6));
  // Of two sections with one name, the first one's keys.
  WriteFile(path, "[One]\na=1\n[one]\nz=2\n");
  n = GetPrivateProfileStringA("ONE", nullptr, "", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0\0", 3));
  // Empty names that fill the buffer exactly (found by the fuzzer).
  WriteFile(path, "[\n[\n");
  std::memset(buffer, '#', sizeof buffer);
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 2, path.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(std::string(buffer, 3), std::string("\0\0#", 3));
}

// A whole section at once: "key=value" lines with the values as written
// (quotes kept, blanks around them dropped), comments and lines without '='
// left out, the first of two sections of one name, cut like a name list.
TEST(Profile, ReadsAWholeSection) {
  TempDir dir;
  std::string path = dir.File("a.ini");
  WriteFile(path, "[One]\n a = \"1\" \n;c=3\nnone\nbb=\n[Two]\nz=9\n[one]\ny=8\n");
  char buffer[32];
  DWORD n = GetPrivateProfileSectionA("ONE", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a=\"1\"\0bb=\0\0", 11));
  n = GetPrivateProfileSectionA("Three", buffer, sizeof buffer, path.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("\0", 1));
  std::memset(buffer, '#', sizeof buffer);
  n = GetPrivateProfileSectionA("One", buffer, 9, path.c_str());
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(std::string(buffer, 10), std::string("a=\"1\"\0b\0\0#", 10));
  n = GetPrivateProfileSectionA("One", buffer, sizeof buffer, dir.File("none.ini").c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Only regular files are read: a settings file that is a link to a device
// or a pipe would otherwise never end (or block), and it is taken as missing.
TEST(Profile, ReadsOnlyRegularFiles) {
  TempDir dir;
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  for (const std::string& target : {std::string("/dev/zero"), fifo, dir.File("folder")}) {
    SCOPED_TRACE(target);
    std::string link = dir.File("WebServices.ini");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    char buffer[16];
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "dflt", buffer, sizeof buffer, link.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
}

// What lies beyond the first MiB of a file is not read.
TEST(Profile, ReadsABoundedPrefix) {
  TempDir dir;
  std::string path = dir.File("big.ini");
  std::string filler = "[A]\nearly=1\n" + std::string(1 << 20, ';') + "\nlate=2\n";
  WriteFile(path, filler);
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileStringA("A", "early", "dflt", buffer, sizeof buffer, path.c_str()), 1u);
  EXPECT_STREQ(buffer, "1");
  EXPECT_EQ(GetPrivateProfileStringA("A", "late", "dflt", buffer, sizeof buffer, path.c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

// A file read before is read again whenever it changed, however soon after
// the last read and however the change was made; a file that has not changed
// for a while may be served from the copy read before.
std::string Value(const char* path = "./WebServices.ini") {
  char buffer[64];
  GetPrivateProfileStringA("S", "k", "dflt", buffer, sizeof buffer, path);
  return buffer;
}

struct ChangeCase {
  const char* name;
  void (*change)();
  const char* expected;
};

const ChangeCase kChanges[] = {
    {"rewritten_in_place_same_size", [] { WriteFile("WebServices.ini", "[S]\nk=new\n"); }, "new"},
    {"replaced_by_rename",
     [] {
       WriteFile("next.ini", "[S]\nk=renamed\n");
       std::filesystem::rename("next.ini", "WebServices.ini");
     },
     "renamed"},
    {"deleted", [] { std::filesystem::remove("WebServices.ini"); }, "dflt"},
    {"replaced_by_a_folder",
     [] {
       std::filesystem::remove("WebServices.ini");
       std::filesystem::create_directory("WebServices.ini");
     },
     "dflt"},
    {"other_current_directory", [] { std::filesystem::current_path("other"); }, "elsewhere"},
};

class ProfileChangeTest : public ::testing::TestWithParam<ChangeCase> {
 protected:
  // One folder per case, each holding a file whose last change lies well in
  // the past, so that the reader may keep its copy; one wait for them all.
  static void SetUpTestSuite() {
    root_ = new TempDir;
    for (const ChangeCase& c : kChanges) {
      std::string dir = root_->File(c.name);
      std::filesystem::create_directories(dir + "/other");
      WriteFile(dir + "/WebServices.ini", "[S]\nk=old\n");
      WriteFile(dir + "/other/WebServices.ini", "[S]\nk=elsewhere\n");
    }
    struct stat info;
    ASSERT_EQ(stat(root_->File(kChanges[0].name).c_str(), &info), 0);
    while (time(nullptr) <= info.st_ctim.tv_sec + 2) usleep(50 * 1000);
  }
  static void TearDownTestSuite() { delete root_; }
  static TempDir* root_;
};
TempDir* ProfileChangeTest::root_ = nullptr;

TEST_P(ProfileChangeTest, ChangeIsSeenAtTheNextRead) {
  const ChangeCase& c = GetParam();
  testsupport::ScopedChdir in(root_->File(c.name));
  EXPECT_EQ(Value(), "old");
  EXPECT_EQ(Value(), "old");
  c.change();
  EXPECT_EQ(Value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, ProfileChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Rewrites of one size, faster than file times can tell apart: each read
// sees the value written last.
TEST(Profile, QuickRewritesAreEachSeen) {
  TempDir dir;
  std::string path = dir.File("quick.ini");
  for (int i = 0; i < 200; ++i) {
    char value[8];
    snprintf(value, sizeof value, "v%03d", i);
    WriteFile(path, std::string("[S]\nk=") + value + "\n");
    ASSERT_EQ(Value(path.c_str()), value);
  }
}

}  // namespace
