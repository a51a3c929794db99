// The handle table behind every kind of handle of the layer.
#include "winapi/handle_table.h"

#include <memory>
#include <set>
#include <string>

#include "gtest/gtest.h"

namespace {

using Table = winapi_internal::HandleTable<std::string>;

// Wraps a name in a shared pointer, the form the table stores and hands back from Remove, so the
// tests can read back which objects came out.
std::shared_ptr<std::string> Named(const char* name) { return std::make_shared<std::string>(name); }

TEST(HandleTable, HandlesAreNeverGivenTwice) {
  Table table(0x100, 4);
  std::set<uintptr_t> seen;
  for (int i = 0; i < 50; ++i) {
    uintptr_t handle = table.Add(Named("x"));
    // insert reports false for a value already in the set, so a handle given out again after its
    // Remove fails here and prints the handle.
    EXPECT_TRUE(seen.insert(handle).second) << handle;
    // Nothing was opened on this handle, so Remove hands back exactly its own object.
    ASSERT_EQ(table.Remove(handle).size(), 1u);
    EXPECT_EQ(table.Find(handle), nullptr);
  }
}

TEST(HandleTable, ClosingAHandleClosesWhatWasOpenedOnItInAnyDepth) {
  Table table(0x100, 4);
  uintptr_t root = table.Add(Named("root"));
  uintptr_t child = table.Add(Named("child"), root);
  uintptr_t grandchild = table.Add(Named("grandchild"), child);
  uintptr_t sibling = table.Add(Named("sibling"), root);
  uintptr_t other = table.Add(Named("other"));

  // A child closed on its own leaves its parent and siblings alone.
  ASSERT_EQ(table.Remove(sibling).size(), 1u);
  ASSERT_NE(table.Find(root), nullptr);

  // Remove hands back the closed handle's object first and then everything opened beneath it at
  // any depth; only the first place is checked, the rest go into a set.
  std::vector<std::shared_ptr<std::string>> removed = table.Remove(root);
  std::set<std::string> names;
  for (const auto& object : removed) names.insert(*object);
  EXPECT_EQ(*removed.front(), "root");
  EXPECT_EQ(names, (std::set<std::string>{"root", "child", "grandchild"}));
  EXPECT_EQ(table.Find(grandchild), nullptr);
  EXPECT_NE(table.Find(other), nullptr);
  // A second Remove of a closed handle finds nothing and returns an empty list.
  EXPECT_TRUE(table.Remove(root).empty());
  // Nothing can be opened on a closed handle.
  EXPECT_EQ(table.Add(Named("late"), child), 0u);
}

TEST(HandleTable, HandlesTheSystemChoseAndLookups) {
  Table table(0, 0);
  // AddAt takes the handle from the caller and reports whether it was free.
  EXPECT_TRUE(table.AddAt(0x5000, Named("b")));
  EXPECT_TRUE(table.AddAt(0x4000, Named("a")));
  // The handle is taken, so AddAt refuses and the earlier object stays, as the next check shows.
  EXPECT_FALSE(table.AddAt(0x4000, Named("again")));
  EXPECT_EQ(*table.Find(0x4000), "a");
  // In handle order.
  EXPECT_EQ(table.FindIf([](const std::string&) { return true; }), 0x4000u);
  EXPECT_EQ(table.FindIf([](const std::string& s) { return s == "b"; }), 0x5000u);
  EXPECT_EQ(table.FindIf([](const std::string& s) { return s == "c"; }), 0u);
  // Locked passes the object, or null for an unknown handle, and returns what the function
  // returns: "b" has size 1, and 99 marks the null case.
  EXPECT_EQ(table.Locked(0x5000, [](std::string* s) { return s ? s->size() : 99u; }), 1u);
  EXPECT_EQ(table.Locked(0x6000, [](std::string* s) { return s ? s->size() : 99u; }), 99u);

  // removals() grows with each Remove.
  uint64_t before = table.removals();
  table.Remove(0x4000);
  EXPECT_GT(table.removals(), before);
}

}  // namespace
