// Database files made and checked through tables of their own, for the tests
// of the handle model.
#ifndef RECORD_STORE_TESTS_TABLE_CHECKS_H_
#define RECORD_STORE_TESTS_TABLE_CHECKS_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_store/pdb_file_table.h"
#include "record_store/result_code.h"
#include "testsupport/testsupport.h"

namespace record_store {

// The records a fresh table reads from `path` (empty when it cannot).
inline std::vector<std::string> RecordsInFile(const std::string& path) {
  PDBFileTable table;
  int handle = 0;
  std::vector<std::string> out;
  if (table.Open(path.c_str(), &handle) != kDone || table.Read(handle) != kDone) return out;
  int length = 0;
  for (int i = 0; const char* bytes = static_cast<const char*>(table.Get(handle, i, &length)); ++i) {
    out.emplace_back(bytes, length);
  }
  return out;
}

// Writes a database holding `records` to `path` through a table of its own.
inline void MakeDatabase(const std::string& path, const std::vector<std::string>& records) {
  PDBFileTable table;
  int handle = 0;
  ASSERT_EQ(kDone, table.Create(path.c_str(), "TEST", "made by a test", "DATA", &handle));
  for (const std::string& r : records) {
    ASSERT_EQ(kDone, table.Append(handle, r.data(), static_cast<int>(r.size())));
  }
  ASSERT_EQ(kDone, table.Write(handle)) << "system error " << table.error();
}

// An open file is found by what the system says it is: reached by a path
// through a linked folder (and on Windows through a drive letter mapped onto
// its folder), Create then Open of the one file give one handle and one
// database, and Create of a file already open leaves it alone.
inline void ExpectOneFileThroughTwoPaths(PDBFileTable& table, const std::string& one,
                                         const std::string& other) {
  SCOPED_TRACE(one + " and " + other);
  int created = 0, opened = 0, again = 0;
  ASSERT_EQ(kDone, table.Create(one.c_str(), "CREA", "two paths", "TYPE", &created));
  ASSERT_EQ(kDone, table.Append(created, "by create", 9));
  ASSERT_EQ(kDone, table.Write(created));
  ASSERT_EQ(kDone, table.Open(other.c_str(), &opened));
  EXPECT_EQ(created, opened);
  ASSERT_EQ(kDone, table.Append(opened, "by open", 7));
  ASSERT_EQ(kDone, table.Create(other.c_str(), "XXXX", "not applied", "YYYY", &again));
  EXPECT_EQ(created, again);
  ASSERT_EQ(kDone, table.Write(opened));
  // The handle still knows its file after the save has replaced it.
  ASSERT_EQ(kDone, table.Open(one.c_str(), &again));
  EXPECT_EQ(created, again);
  ASSERT_EQ(kDone, table.Close(created));
  EXPECT_EQ((std::vector<std::string>{"by create", "by open"}), RecordsInFile(other));
  EXPECT_EQ("two paths", testsupport::ReadFile(one).substr(0, 9));
}

}  // namespace record_store

#endif  // RECORD_STORE_TESTS_TABLE_CHECKS_H_
