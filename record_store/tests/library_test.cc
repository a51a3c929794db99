// The RecordStore library as a host meets it: loaded at run time, called
// through its exports, unloaded.
#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_store/record_store.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// Path of the built RecordStore library, under the platform's library name. It serves both for
// loading and for checking that the library is really gone after an unload.
const std::string kLibrary =
    std::string(LIB_DIR) + "/" + testsupport::SharedLibraryName("RecordStore");

// Loads the library once and looks up each export by name. Each pointer takes the type of the
// matching declaration in record_store.h, so calls through it are checked against those
// prototypes.
struct Library {
  Library()
      : module(kLibrary),
        open(module.Get<decltype(&OpenPDBFile)>("OpenPDBFile")),
        create(module.Get<decltype(&CreatePDBFile)>("CreatePDBFile")),
        read(module.Get<decltype(&ReadPDBFile)>("ReadPDBFile")),
        write(module.Get<decltype(&WritePDBFile)>("WritePDBFile")),
        append(module.Get<decltype(&AppendRecord)>("AppendRecord")),
        insert(module.Get<decltype(&InsertRecord)>("InsertRecord")),
        remove(module.Get<decltype(&RemoveRecord)>("RemoveRecord")),
        get(module.Get<decltype(&GetRecord)>("GetRecord")) {}
  // True only when the module loaded and all eight lookups found their export. Tests assert this
  // before any call, so a missing export shows module.error() instead of a call through null.
  bool ok() const {
    return module.ok() && open && create && read && write && append && insert && remove && get;
  }

  // Declared before the pointers because members are initialized in declaration order, and every
  // pointer's initializer calls module.Get.
  testsupport::Module module;
  decltype(&OpenPDBFile) open;
  decltype(&CreatePDBFile) create;
  decltype(&ReadPDBFile) read;
  decltype(&WritePDBFile) write;
  decltype(&AppendRecord) append;
  decltype(&InsertRecord) insert;
  decltype(&RemoveRecord) remove;
  decltype(&GetRecord) get;
};

// Two handles are open at the unload: one written and then changed again, one read and then
// changed. Neither change may reach its file, and a fresh load must number handles from 1 again.
TEST(RecordStoreLibraryTest, UnloadingDropsOpenFilesWithoutWritingThem) {
  TempDir dir;
  const std::string written = dir.File("written.pdb");
  const std::string opened = dir.File("opened.pdb");
  std::string written_bytes;
  {
    Library lib;
    ASSERT_TRUE(lib.ok()) << lib.module.error();
    int handle = 0;
    // A failed opening takes no number: the first handle is still 1.
    EXPECT_EQ(100, lib.open(dir.File("missing.pdb").c_str(), &handle));
    // A creation that succeeds on a fresh load gets the first number, 1.
    ASSERT_EQ(0, lib.create(written.c_str(), "TEST", "written", "DATA", &handle));
    EXPECT_EQ(1, handle);
    ASSERT_EQ(0, lib.append(handle, "kept", 4));
    ASSERT_EQ(0, lib.write(handle));
    // The bytes as written here are the reference that both files must still hold after the
    // unload.
    written_bytes = ReadFile(written);
    ASSERT_EQ(0, lib.append(handle, "dropped", 7));  // changed after the write

    // A copy of the written file, opened as a second database so that two handles live at the
    // unload.
    testsupport::WriteFile(opened, written_bytes);
    int second = 0;
    ASSERT_EQ(0, lib.open(opened.c_str(), &second));
    // The second file is a different file, so it gets a new number, 2.
    EXPECT_EQ(2, second);
    ASSERT_EQ(0, lib.read(second));
    // Only the in-memory list changes; the file keeps written_bytes because no write follows.
    ASSERT_EQ(0, lib.remove(second, 0));
    ASSERT_EQ(0, lib.append(second, "dropped", 7));
    // While their handles live, the library keeps both files open.
    EXPECT_TRUE(testsupport::FileHeldOpen(written));
    EXPECT_TRUE(testsupport::FileHeldOpen(opened));

    ASSERT_TRUE(lib.module.Unload());
  }
  // Really gone, its files closed and not written.
  EXPECT_FALSE(testsupport::Module::IsLoaded(kLibrary));
  EXPECT_FALSE(testsupport::FileHeldOpen(written));
  EXPECT_FALSE(testsupport::FileHeldOpen(opened));
  EXPECT_EQ(written_bytes, ReadFile(written));
  EXPECT_EQ(written_bytes, ReadFile(opened));

  // Loaded again, it starts with empty tables and the counter at 0.
  Library again;
  ASSERT_TRUE(again.ok()) << again.module.error();
  int handle = 0;
  ASSERT_EQ(0, again.open(opened.c_str(), &handle));
  // 1 again shows that the handle counter starts over with the new load.
  EXPECT_EQ(1, handle);
  ASSERT_EQ(0, again.read(handle));
  int length = 0;
  // The record is taken by pointer and length, not up to a terminator.
  const char* record = static_cast<const char*>(again.get(handle, 0, &length));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("kept", std::string(record, length));
  EXPECT_TRUE(again.module.Unload());
}

// A null pointer that a call cannot do without gives that call's failure
// code; the host goes on, and nothing of the open file changes.
TEST(RecordStoreLibraryTest, NullPointersGiveTheFailureCode) {
  TempDir dir;
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.module.error();
  const std::string path = dir.File("db.pdb");
  int handle = 0;
  ASSERT_EQ(0, lib.create(path.c_str(), "TEST", "nulls", "DATA", &handle));
  ASSERT_EQ(0, lib.append(handle, "kept", 4));

  // Each case is one call with one null pointer and the code it must give. The lambdas take the
  // folder and handle as arguments because a static table cannot capture the test's locals.
  static const struct {
    const char* call;
    std::function<intptr_t(Library&, const std::string& folder, int handle)> run;
    intptr_t expected;
  } kCases[] = {
      {"OpenPDBFile(null name)", [](Library& l, const std::string&, int) {
         int h = 0;
         return l.open(nullptr, &h);
       }, 100},
      {"OpenPDBFile(null handle out)", [](Library& l, const std::string& folder, int) {
         return l.open((folder + "/db.pdb").c_str(), nullptr);
       }, 100},
      {"CreatePDBFile(null name)", [](Library& l, const std::string&, int) {
         int h = 0;
         return l.create(nullptr, "CREA", "n", "TYPE", &h);
       }, 100},
      {"CreatePDBFile(null handle out)", [](Library& l, const std::string& folder, int) {
         // Refused before any file is made: other.pdb must not exist after the loop.
         return l.create((folder + "/other.pdb").c_str(), "CREA", "n", "TYPE", nullptr);
       }, 100},
      // Refused like a wrong value: the file is made with the field's default.
      {"CreatePDBFile(null creator)", [](Library& l, const std::string& folder, int) {
         int h = 0;
         // Gives 5 (kBadCreator), yet c.pdb is made and takes a handle number.
         return l.create((folder + "/c.pdb").c_str(), nullptr, "n", "TYPE", &h);
       }, 5},
      {"CreatePDBFile(null database name)", [](Library& l, const std::string& folder, int) {
         int h = 0;
         // 3 is kNameTooLong: a null database name counts as a wrong name.
         return l.create((folder + "/n.pdb").c_str(), "CREA", nullptr, "TYPE", &h);
       }, 3},
      {"CreatePDBFile(null type)", [](Library& l, const std::string& folder, int) {
         int h = 0;
         // 4 is kBadType: a null type counts as a wrong type.
         return l.create((folder + "/t.pdb").c_str(), "CREA", "n", nullptr, &h);
       }, 4},
      {"AppendRecord(null bytes)", [](Library& l, const std::string&, int h) {
         // Null bytes with length 4 give 6 (kRecordTooLong), and the list stays as it was.
         return l.append(h, nullptr, 4);
       }, 6},
      {"InsertRecord(null bytes)", [](Library& l, const std::string&, int h) {
         return l.insert(h, 0, nullptr, 4);
       }, 6},
      {"GetRecord(null length out)", [](Library& l, const std::string&, int h) {
         // The pointer is turned into intptr_t so that "null result" fits the table's expected 0.
         return reinterpret_cast<intptr_t>(l.get(h, 0, nullptr));
       }, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, c.run(lib, dir.path(), handle)) << c.call;
  }
  // The null-handle-out creation left no file behind.
  EXPECT_FALSE(testsupport::FileExists(dir.File("other.pdb")));
  // The null-creator creation did leave its file.
  EXPECT_TRUE(testsupport::FileExists(dir.File("c.pdb")));

  int length = 0;
  const char* record = static_cast<const char*>(lib.get(handle, 0, &length));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("kept", std::string(record, length));
  EXPECT_EQ(nullptr, lib.get(handle, 1, &length));  // nothing was added
  // The refused openings took no handle number; the three creations did.
  int next = 0;
  ASSERT_EQ(0, lib.create(dir.File("next.pdb").c_str(), "CREA", "n", "TYPE", &next));
  // Example: with handle 1, the null-creator, null-name and null-type creations took 2, 3 and 4,
  // so next is 5, that is handle + 4.
  EXPECT_EQ(handle + 4, next);
  EXPECT_TRUE(lib.module.Unload());
}

// Where a host of the platform looks for the cause of a failed call.
int LastCause() {
#ifdef _WIN32
  return static_cast<int>(GetLastError());
#else
  return errno;
#endif
}
// Called right before each checked call, so a cause left by an earlier step is not taken for that
// call's own.
void ClearCause() {
#ifdef _WIN32
  SetLastError(0);
#else
  errno = 0;
#endif
}

#ifdef _WIN32
// The cause each failure case expects, under Windows last-error names.
constexpr int kNotFound = ERROR_FILE_NOT_FOUND, kBadHandle = ERROR_INVALID_HANDLE,
              kEndOfFile = ERROR_HANDLE_EOF, kBadArgument = ERROR_INVALID_PARAMETER,
              kBadFormat = ERROR_INVALID_DATA, kFolderAsFile = ERROR_ACCESS_DENIED;
#else
// The same causes as errno values on POSIX.
constexpr int kNotFound = ENOENT, kBadHandle = EBADF, kEndOfFile = ENODATA,
              kBadArgument = EINVAL, kBadFormat = EILSEQ, kFolderAsFile = EISDIR;
#endif

// Every failing call leaves its cause in the thread's last error (Windows)
// or errno (POSIX), taken from the step that failed, beside a result code
// that stays what it always was.
TEST(RecordStoreLibraryTest, FailuresLeaveTheirCauseWhereTheHostLooks) {
  TempDir dir;
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.module.error();
  const std::string missing = dir.File("missing.pdb");
  const std::string folder = dir.File("folder");
  // A folder, to be opened as if it were a file.
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string damaged = dir.File("damaged.pdb");
  // A header claiming two records whose data offsets run backwards.
  std::string bytes(78, '\0');
  // 78 zero bytes with the last set to 2 make the header that claims two records.
  bytes[77] = 2;
  // The second entry's offset, 0x58, lies below the first's, 0x60, followed by 20 bytes of record
  // data.
  bytes += std::string("\0\0\0\x60\0\0\0\1\0\0\0\x58\0\0\0\2", 16) + std::string(20, 'r');
  testsupport::WriteFile(damaged, bytes);
  int empty = 0, bad = 0;
  ASSERT_EQ(0, lib.create(dir.File("empty.pdb").c_str(), "CREA", "e", "TYPE", &empty));
  // Opening the damaged file succeeds because opening reads nothing; the bad format shows only at
  // ReadPDBFile.
  ASSERT_EQ(0, lib.open(damaged.c_str(), &bad));

  static const struct {
    const char* call;
    std::function<intptr_t(Library&, const std::string& path, int handle)> run;
    int which;  // 0: `missing`, 1: `folder`, 2: `empty`'s handle, 3: `bad`'s handle
    intptr_t expected;
    int cause;
  } kCases[] = {
      {"OpenPDBFile(missing file)",
       [](Library& l, const std::string& p, int) { int h; return l.open(p.c_str(), &h); }, 0,
       100, kNotFound},
      {"OpenPDBFile(a folder)",
       [](Library& l, const std::string& p, int) { int h; return l.open(p.c_str(), &h); }, 1,
       100, kFolderAsFile},
      {"ReadPDBFile(unknown handle)",
       [](Library& l, const std::string&, int) { return l.read(999); }, 2, 200, kBadHandle},
      {"ReadPDBFile(empty file)",
       [](Library& l, const std::string&, int h) { return l.read(h); }, 2, 8, kEndOfFile},
      {"ReadPDBFile(damaged file)",
       [](Library& l, const std::string&, int h) { return l.read(h); }, 3, 8, kBadFormat},
      {"AppendRecord(null bytes)",
       [](Library& l, const std::string&, int h) { return l.append(h, nullptr, 4); }, 2, 6,
       kBadArgument},
      {"RemoveRecord(index out of range)",
       [](Library& l, const std::string&, int h) { return l.remove(h, 5); }, 2, 2, kBadArgument},
      {"GetRecord(index out of range)",
       [](Library& l, const std::string&, int h) {
         int length;
         return reinterpret_cast<intptr_t>(l.get(h, 5, &length));
       }, 2, 0, kBadArgument},
  };
  // Every case runs on the same handles in turn, so a case must leave them usable for the next.
  for (const auto& c : kCases) {
    // Only case 1 wants the folder; cases that take a handle ignore the path.
    const std::string& path = c.which == 0 ? missing : folder;
    // Only case 3 uses the damaged file's handle. The unknown-handle case passes its own 999.
    const int handle = c.which == 3 ? bad : empty;
    ClearCause();
    const intptr_t result = c.run(lib, path, handle);
    // Taken at once after the call, before the EXPECT macros run, so nothing can overwrite it.
    const int cause = LastCause();
    EXPECT_EQ(c.expected, result) << c.call;
    EXPECT_EQ(c.cause, cause) << c.call;
  }
  EXPECT_TRUE(lib.module.Unload());
}

#ifdef _WIN32
// A database written by this DLL is read back byte for byte by the Linux
// library, and the other way round: hostcli of the native build (a host
// program under wine) does the Linux side.
TEST(RecordStoreLibraryTest, FilesCrossBetweenWindowsAndLinux) {
  // Skipped when no native build was given: there is no Linux side to run.
  if (std::string(NATIVE_BIN_DIR).empty()) GTEST_SKIP() << "no native build (NATIVE_BIN_DIR)";
  const std::string hostcli = NATIVE_BIN_DIR "/hostcli";
  TempDir dir;
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  // A short record, one holding every byte value from 0 to 255, and one of exactly 65000 bytes,
  // the largest accepted.
  const std::vector<std::string> records = {"alpha", every_byte, std::string(65000, 'z')};
  Library lib;
  ASSERT_TRUE(lib.ok()) << lib.module.error();

  const std::string from_windows = dir.File("from_windows.pdb");
  int handle = 0;
  ASSERT_EQ(0, lib.create(from_windows.c_str(), "XCHG", "from windows", "DATA", &handle));
  for (const std::string& r : records) {
    ASSERT_EQ(0, lib.append(handle, r.data(), static_cast<int>(r.size())));
  }
  ASSERT_EQ(0, lib.write(handle));
  // One hostcli run with commands joined by "+": open and read the database, then store each
  // record in a file of its own.
  std::vector<std::string> read_there = {"hostcli", "open-pdb", "--file", from_windows, "+",
                                         "read-pdb"};
  for (size_t i = 0; i < records.size(); ++i) {
    read_there.insert(read_there.end(), {"+", "get-record", "--index", std::to_string(i),
                                         "--to-file", dir.File("record" + std::to_string(i))});
  }
  // The placeholder first argument becomes the full path of hostcli.
  read_there[0] = hostcli;
  testsupport::ProcessResult read = testsupport::RunProcess(read_there);
  ASSERT_EQ(0, read.exit_code) << read.out << read.err;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(ReadFile(dir.File("record" + std::to_string(i))) == records[i]) << i;
  }

  const std::string from_linux = dir.File("from_linux.pdb");
  // The reverse direction: hostcli creates the database, appends each record from a file and
  // writes it, and then this DLL reads it.
  std::vector<std::string> write_there = {hostcli, "create-pdb", "--file", from_linux,
                                          "--creator", "XCHG", "--name", "from linux",
                                          "--type", "DATA"};
  for (size_t i = 0; i < records.size(); ++i) {
    testsupport::WriteFile(dir.File("source" + std::to_string(i)), records[i]);
    write_there.insert(write_there.end(),
                       {"+", "append-record", "--from-file", dir.File("source" + std::to_string(i))});
  }
  write_there.insert(write_there.end(), {"+", "write-pdb"});
  testsupport::ProcessResult written = testsupport::RunProcess(write_there);
  ASSERT_EQ(0, written.exit_code) << written.out << written.err;
  int other = 0;
  ASSERT_EQ(0, lib.open(from_linux.c_str(), &other));
  ASSERT_EQ(0, lib.read(other));
  for (size_t i = 0; i < records.size(); ++i) {
    int length = 0;
    const char* bytes = static_cast<const char*>(lib.get(other, static_cast<int>(i), &length));
    ASSERT_NE(nullptr, bytes) << i;
    EXPECT_TRUE(std::string(bytes, length) == records[i]) << i;
  }
  // One past the last index gives null, here with a null length out as well.
  EXPECT_EQ(nullptr, lib.get(other, static_cast<int>(records.size()), nullptr));
}
#endif  // _WIN32

}  // namespace
