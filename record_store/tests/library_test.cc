// libRecordStore.so as a host meets it: loaded with dlopen, called through
// its exports, unloaded with dlclose.
#include <dirent.h>
#include <dlfcn.h>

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
    remove = reinterpret_cast<decltype(remove)>(dlsym(handle, "RemoveRecord"));
    get = reinterpret_cast<decltype(get)>(dlsym(handle, "GetRecord"));
  }
  bool ok() const { return handle && open && create && read && write && append && remove && get; }

  void* handle;
  decltype(&OpenPDBFile) open = nullptr;
  decltype(&CreatePDBFile) create = nullptr;
  decltype(&ReadPDBFile) read = nullptr;
  decltype(&WritePDBFile) write = nullptr;
  decltype(&AppendRecord) append = nullptr;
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

}  // namespace
