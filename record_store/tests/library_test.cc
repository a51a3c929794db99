// libRecordStore.so as a host meets it: loaded with dlopen, called through
// its exports, unloaded with dlclose.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "record_store/record_store.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

const char kLibrary[] = LIB_DIR "/libRecordStore.so";

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) ++count;
  if (dir != nullptr) closedir(dir);
  return count;
}

struct Library {
  Library() : handle(dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    open = reinterpret_cast<decltype(open)>(dlsym(handle, "OpenPDBFile"));
    create = reinterpret_cast<decltype(create)>(dlsym(handle, "CreatePDBFile"));
    read = reinterpret_cast<decltype(read)>(dlsym(handle, "ReadPDBFile"));
    write = reinterpret_cast<decltype(write)>(dlsym(handle, "WritePDBFile"));
    append = reinterpret_cast<decltype(append)>(dlsym(handle, "AppendRecord"));
    insert = reinterpret_cast<decltype(insert)>(dlsym(handle, "InsertRecord"));
    remove = reinterpret_cast<decltype(remove)>(dlsym(handle, "RemoveRecord"));
    get = reinterpret_cast<decltype(get)>(dlsym(handle, "GetRecord"));
  }
  bool ok() const {
    return handle && open && create && read && write && append && insert && remove && get;
  }

  void* handle;
  decltype(&OpenPDBFile) open = nullptr;
  decltype(&CreatePDBFile) create = nullptr;
  decltype(&ReadPDBFile) read = nullptr;
  decltype(&WritePDBFile) write = nullptr;
  decltype(&AppendRecord) append = nullptr;
  decltype(&InsertRecord) insert = nullptr;
  decltype(&RemoveRecord) remove = nullptr;
  decltype(&GetRecord) get = nullptr;
};

TEST(RecordStoreLibraryTest, UnloadingDropsOpenFilesWithoutWritingThem) {
  TempDir dir;
  const std::string written = dir.File("written.pdb");
  const std::string opened = dir.File("opened.pdb");
  const int descriptors = OpenDescriptors();
  std::string written_bytes;
  {
    Library lib;
    ASSERT_TRUE(lib.ok()) << dlerror();
    int handle = 0;
    // A failed opening takes no number: the first handle is still 1.
    EXPECT_EQ(100, lib.open(dir.File("missing.pdb").c_str(), &handle));
    ASSERT_EQ(0, lib.create(written.c_str(), "TEST", "written", "DATA", &handle));
    EXPECT_EQ(1, handle);
    ASSERT_EQ(0, lib.append(handle, "kept", 4));
    ASSERT_EQ(0, lib.write(handle));
    written_bytes = ReadFile(written);
    ASSERT_EQ(0, lib.append(handle, "dropped", 7));  // changed after the write

    testsupport::WriteFile(opened, written_bytes);
    int second = 0;
    ASSERT_EQ(0, lib.open(opened.c_str(), &second));
    EXPECT_EQ(2, second);
    ASSERT_EQ(0, lib.read(second));
    ASSERT_EQ(0, lib.remove(second, 0));
    ASSERT_EQ(0, lib.append(second, "dropped", 7));
    EXPECT_GT(OpenDescriptors(), descriptors);

    ASSERT_EQ(0, dlclose(lib.handle));
  }
  // Really gone, its files closed and not written.
  EXPECT_EQ(nullptr, dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD));
  EXPECT_EQ(descriptors, OpenDescriptors());
  EXPECT_EQ(written_bytes, ReadFile(written));
  EXPECT_EQ(written_bytes, ReadFile(opened));

  // Loaded again, it starts with empty tables and the counter at 0.
  Library again;
  ASSERT_TRUE(again.ok()) << dlerror();
  int handle = 0;
  ASSERT_EQ(0, again.open(opened.c_str(), &handle));
  EXPECT_EQ(1, handle);
  ASSERT_EQ(0, again.read(handle));
  int length = 0;
  const char* record = static_cast<const char*>(again.get(handle, 0, &length));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("kept", std::string(record, length));
  EXPECT_EQ(0, dlclose(again.handle));
}

// A null pointer that a call cannot do without gives that call's failure
// code; the host goes on, and nothing of the open file changes.
TEST(RecordStoreLibraryTest, NullPointersGiveTheFailureCode) {
  TempDir dir;
  Library lib;
  ASSERT_TRUE(lib.ok()) << dlerror();
  const std::string path = dir.File("db.pdb");
  int handle = 0;
  ASSERT_EQ(0, lib.create(path.c_str(), "TEST", "nulls", "DATA", &handle));
  ASSERT_EQ(0, lib.append(handle, "kept", 4));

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
         return l.create((folder + "/other.pdb").c_str(), "CREA", "n", "TYPE", nullptr);
       }, 100},
      // Refused like a wrong value: the file is made with the field's default.
      {"CreatePDBFile(null creator)", [](Library& l, const std::string& folder, int) {
         int h = 0;
         return l.create((folder + "/c.pdb").c_str(), nullptr, "n", "TYPE", &h);
       }, 5},
      {"CreatePDBFile(null database name)", [](Library& l, const std::string& folder, int) {
         int h = 0;
         return l.create((folder + "/n.pdb").c_str(), "CREA", nullptr, "TYPE", &h);
       }, 3},
      {"CreatePDBFile(null type)", [](Library& l, const std::string& folder, int) {
         int h = 0;
         return l.create((folder + "/t.pdb").c_str(), "CREA", "n", nullptr, &h);
       }, 4},
      {"AppendRecord(null bytes)", [](Library& l, const std::string&, int h) {
         return l.append(h, nullptr, 4);
       }, 6},
      {"InsertRecord(null bytes)", [](Library& l, const std::string&, int h) {
         return l.insert(h, 0, nullptr, 4);
       }, 6},
      {"GetRecord(null length out)", [](Library& l, const std::string&, int h) {
         return reinterpret_cast<intptr_t>(l.get(h, 0, nullptr));
       }, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, c.run(lib, dir.path(), handle)) << c.call;
  }
  EXPECT_FALSE(testsupport::FileExists(dir.File("other.pdb")));
  EXPECT_TRUE(testsupport::FileExists(dir.File("c.pdb")));

  int length = 0;
  const char* record = static_cast<const char*>(lib.get(handle, 0, &length));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("kept", std::string(record, length));
  EXPECT_EQ(nullptr, lib.get(handle, 1, &length));  // nothing was added
  // The refused openings took no handle number; the three creations did.
  int next = 0;
  ASSERT_EQ(0, lib.create(dir.File("next.pdb").c_str(), "CREA", "n", "TYPE", &next));
  EXPECT_EQ(handle + 4, next);
  EXPECT_EQ(0, dlclose(lib.handle));
}

}  // namespace
