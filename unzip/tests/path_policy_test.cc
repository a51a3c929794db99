// Stored names and link targets against the path policy, each row with the
// verdict of POSIX and of Windows: the components that are written, or a
// word of the reason for refusing.
#include <string>

#include "gtest/gtest.h"
#include "unzip/path_policy.h"

namespace {

using unzip::PathComponents;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A verdict: the components joined by '/', or "!" and a word of the reason.
struct Row {
  std::string input;
  const char* posix;
  const char* windows;
};

std::string NameVerdict(const std::string& name) {
  PathComponents components;
  if (const char* reason = unzip::EntryNameProblem(name, &components)) {
    return std::string("!") + reason;
  }
  return unzip::JoinComponents(components, components.size());
}

void ExpectVerdict(const std::string& seen, const char* expected) {
  if (expected[0] == '!') {
    EXPECT_EQ(seen.rfind('!', 0), 0u) << "accepted as " << seen;
    EXPECT_NE(seen.find(expected + 1), std::string::npos) << seen;
  } else {
    EXPECT_EQ(seen, expected);
  }
}

TEST(PathPolicy, StoredNames) {
  const Row rows[] = {
      // Separators, empty and "." components.
      {"a/b.txt", "a/b.txt", "a/b.txt"},
      {"a\\b.txt", "a\\b.txt", "a/b.txt"},
      {"a//x", "a/x", "a/x"},
      {"./x", "x", "x"},
      {"a/./b", "a/b", "a/b"},
      {"./././y", "y", "y"},
      {".\\x", ".\\x", "x"},
      {"a/", "a", "a"},
      {"", "!empty", "!empty"},
      {".", "!empty", "!empty"},
      {".//./", "!empty", "!empty"},
      // ".." anywhere, with either separator.
      {"..", "!climbs", "!climbs"},
      {"../x", "!climbs", "!climbs"},
      {"a/../x", "!climbs", "!climbs"},
      {"a/b/..", "!climbs", "!climbs"},
      {"a/../../x", "!climbs", "!climbs"},
      {"..\\x", "!climbs", "!climbs"},
      {"a\\..\\x", "!climbs", "!climbs"},
      {"a/..\\x", "!climbs", "!climbs"},
      {"a/...", "a/...", "!dot"},
      {"..a/b..", "..a/b..", "!dot"},
      // Roots of every kind.
      {"/etc/passwd", "!absolute", "!absolute"},
      {"\\x", "!absolute", "!absolute"},
      {"C:x", "!drive", "!drive"},
      {"C:\\x", "!drive", "!drive"},
      {"c:/x", "!drive", "!drive"},
      {"\\\\s\\x", "!UNC", "!UNC"},
      {"//s/x", "!UNC", "!UNC"},
      {"\\\\?\\C:\\x", "!UNC", "!UNC"},
      // Devices, in any case, with and without an extension.
      {"CON", "CON", "!device"},
      {"con.txt", "con.txt", "!device"},
      {"dir/Nul.tar.gz", "dir/Nul.tar.gz", "!device"},
      {"aux .txt", "aux .txt", "!device"},
      {"PRN/x", "PRN/x", "!device"},
      {"conin$", "conin$", "!device"},
      {"COM1", "COM1", "!device"},
      {"com0", "com0", "!device"},
      {"LPT0.log", "LPT0.log", "!device"},
      {"lpt9", "lpt9", "!device"},
      {"COM\xB9", "COM\xB9", "!device"},
      {"com\xB2.txt", "com\xB2.txt", "!device"},
      {"LPT\xB3", "LPT\xB3", "!device"},
      {"COM10", "COM10", "COM10"},
      {"CONSOLE", "CONSOLE", "CONSOLE"},
      {"COM", "COM", "COM"},
      {"xCON", "xCON", "xCON"},
      // Streams, trailing dots and spaces.
      {"data.txt:hidden", "data.txt:hidden", "!stream"},
      {"a/b::$DATA", "a/b::$DATA", "!stream"},
      {"trailing.", "trailing.", "!dot"},
      {"spaced ", "spaced ", "!space"},
      {"folder./inside.txt", "folder./inside.txt", "!dot"},
      // Characters Windows cannot store.
      {"a?b.txt", "a?b.txt", "!character"},
      {"a*b", "a*b", "!character"},
      {"a<b", "a<b", "!character"},
      {"a>b", "a>b", "!character"},
      {"a|b", "a|b", "!character"},
      {"a\"b", "a\"b", "!character"},
      {"tab\there", "tab\there", "!character"},
      {"bell\x07/x", "bell\x07/x", "!character"},
      // UTF-8 names.
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC/x.txt", "\xE6\x97\xA5\xE6\x9C\xAC/x.txt",
       "\xE6\x97\xA5\xE6\x9C\xAC/x.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("name \"" + row.input + "\"");
    ExpectVerdict(NameVerdict(row.input), kWindows ? row.windows : row.posix);
  }
}

TEST(PathPolicy, LinkTargets) {
  struct LinkRow {
    std::string where;  // the link's stored name
    Row target;         // verdict: the target's components below the target folder
  };
  const LinkRow rows[] = {
      {"l", {"x", "x", "x"}},
      {"a/l", {"../x", "x", "x"}},
      {"a/b/l", {"../c/./d//e", "a/c/d/e", "a/c/d/e"}},
      {"a/l", {".", "a", "a"}},
      {"a/l", {"..", "", ""}},
      {"a/l", {"../..", "!outside", "!outside"}},
      {"a/l", {"../../x", "!outside", "!outside"}},
      // The link's depth counts the components written, not the separators.
      {"a//x", {"../../outside", "!outside", "!outside"}},
      {"./././y", {"../../../etc", "!outside", "!outside"}},
      {"a/./b/l", {"../../../x", "!outside", "!outside"}},
      {"l", {"a/../b", "!climbs back", "!climbs back"}},
      {"l", {"a/./../../x", "!climbs back", "!climbs back"}},
      {"l", {"", "!outside", "!outside"}},
      {"l", {"/etc", "!outside", "!outside"}},
      {"l", {"C:\\x", "!outside", "!outside"}},
      {"l", {"C:/x", "!outside", "!outside"}},
      {"l", {"C:x", "!outside", "!outside"}},
      {"l", {"\\\\server\\share", "!outside", "!outside"}},
      {"l", {"//server/share", "!outside", "!outside"}},
      // Backslashes: names on POSIX, separators on Windows; a climb out is
      // refused either way.
      {"a/b/l", {"..\\..\\..\\x", "!outside", "!outside"}},
      {"a/l", {"..\\x", "a/..\\x", "x"}},
      {"l", {"a\\..\\b", "!climbs back", "!climbs back"}},
      {"a/l", {"x/CON", "a/x/CON", "!device"}},
      {"a/l", {"x?", "a/x?", "!character"}},
  };
  for (const LinkRow& row : rows) {
    SCOPED_TRACE("link \"" + row.where + "\" -> \"" + row.target.input + "\"");
    PathComponents where;
    ASSERT_EQ(unzip::EntryNameProblem(row.where, &where), nullptr);
    unzip::LinkTarget link;
    std::string seen;
    if (const char* reason = unzip::LinkTargetProblem(where, row.target.input, &link)) {
      seen = std::string("!") + reason;
    } else {
      PathComponents resolved = link.From(where);
      seen = unzip::JoinComponents(resolved, resolved.size());
    }
    ExpectVerdict(seen, kWindows ? row.target.windows : row.target.posix);
  }
}

// What is written as the target is the checked form, not the stored one.
TEST(PathPolicy, LinkTargetIsWrittenInItsCheckedForm) {
  const std::pair<std::string, std::string> rows[] = {
      {"../c/./d//e", "../c/d/e"}, {"./", "."}, {"../..//", "../.."}, {"x", "x"}};
  PathComponents where = {"a", "b", "l"};
  for (const auto& [target, text] : rows) {
    unzip::LinkTarget link;
    ASSERT_EQ(unzip::LinkTargetProblem(where, target, &link), nullptr) << target;
    EXPECT_EQ(link.Text(), text) << target;
  }
}

}  // namespace
