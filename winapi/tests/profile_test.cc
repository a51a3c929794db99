#include "winapi/profile.h"

#include <cstring>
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
  // Empty names that fill the buffer exactly (found by the fuzzer).
  WriteFile(path, "[\n[\n");
  std::memset(buffer, '#', sizeof buffer);
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 2, path.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(std::string(buffer, 3), std::string("\0\0#", 3));
}

}  // namespace
