// Module loader, global memory, folders and local time of the kernel subset.
#include <dlfcn.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"
#include "winapi/kernel.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedChdir;
using testsupport::TempDir;

// TEST_MODULE_DIR is set at build time to the folder holding the two test libraries.
const std::string kTarget = std::string(TEST_MODULE_DIR) + "/winapi_test_target.so";
const std::string kLoader = std::string(TEST_MODULE_DIR) + "/winapi_test_loader.so";

using LoaderLoadFn = HMODULE (*)(const char*);
using LoaderSearchFn = DWORD (*)(const char*, char*, DWORD);
using AnswerFn = int (*)();

// The loader library opened from a folder of its own, where its RUNPATH
// $ORIGIN points.
class CallingLibrary {
 public:
  // The loader is copied into the given folder so that its $ORIGIN, and so its caller's folder as
  // the loader sees it, is that folder; RTLD_NOW resolves every symbol at once, so a broken copy
  // fails here.
  explicit CallingLibrary(const std::string& folder) {
    std::string path = folder + "/loader.so";
    fs::copy_file(kLoader, path);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) {
      // These names match the exports of loader_module.cc.
      load = reinterpret_cast<LoaderLoadFn>(dlsym(handle_, "LoaderLoad"));
      search = reinterpret_cast<LoaderSearchFn>(dlsym(handle_, "LoaderSearch"));
    }
  }
  ~CallingLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // False if dlopen or either lookup failed; the tests then print dlerror.
  bool ok() const { return load != nullptr && search != nullptr; }

  LoaderLoadFn load = nullptr;
  LoaderSearchFn search = nullptr;

 private:
  // Closed in the destructor, so load and search may be called only while this object lives.
  void* handle_ = nullptr;
};

TEST(ModuleLoader, BareNameIsFoundBesideTheCallingLibrary) {
  TempDir dir;
  fs::copy_file(kTarget, dir.File("Neighbour.dll"));
  CallingLibrary caller(dir.path());
  ASSERT_TRUE(caller.ok()) << dlerror();

  char found[MAX_PATH] = {};
  // The search goes through the loader library, so its folder is where the bare name is looked
  // for; the length excludes the terminator.
  DWORD length = caller.search("Neighbour.dll", found, sizeof found);
  EXPECT_EQ(std::string(found), dir.File("Neighbour.dll"));
  EXPECT_EQ(length, std::strlen(found));

  HMODULE module = caller.load("Neighbour.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  // The symbol is cast through void* to reach the function type.
  auto answer = reinterpret_cast<AnswerFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "TestModuleAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  // The handle is gone with its last load.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(module, "TestModuleAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The library lies only in the current folder, never in the calling library's folder.
TEST(ModuleLoader, CurrentFolderIsNeverSearched) {
  TempDir library_dir, work_dir;
  fs::copy_file(kTarget, work_dir.File("Neighbour.dll"));
  CallingLibrary caller(library_dir.path());
  ASSERT_TRUE(caller.ok()) << dlerror();
  ScopedChdir in_work(work_dir.path());

  char found[MAX_PATH] = {};
  // Search and load report different errors for the same miss: ERROR_FILE_NOT_FOUND and
  // ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(caller.search("Neighbour.dll", found, sizeof found), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(found, "");
  EXPECT_EQ(caller.load("Neighbour.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Nor from the program itself.
  EXPECT_EQ(SearchPathA(nullptr, "Neighbour.dll", nullptr, sizeof found, found, nullptr), 0u);
  EXPECT_EQ(LoadLibraryA("Neighbour.dll"), nullptr);

  // A name with a folder in it is a path, and is taken as one.
  HMODULE module = LoadLibraryA("./Neighbour.dll");
  // The name with "./" is taken as a path from the current folder, which does hold the file.
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoader, RefusesWhatIsNotALibraryOrNotAHandle) {
  TempDir dir;
  // Text that does not begin as an ELF file is refused with ERROR_BAD_EXE_FORMAT.
  testsupport::WriteFile(dir.File("Broken.dll"), "MZ not an ELF file");
  EXPECT_EQ(LoadLibraryA(dir.File("Broken.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);

  int not_a_module = 0;
  // The address of a plain int poses as a module; it and null must both be refused as unknown
  // handles.
  auto* bogus = reinterpret_cast<HMODULE>(&not_a_module);
  for (HMODULE module : {bogus, static_cast<HMODULE>(nullptr)}) {
    EXPECT_EQ(GetProcAddress(module, "TestModuleAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(ModuleLoader, SearchPathHonoursBufferSizeExtensionAndFolderList) {
  TempDir dir;
  fs::copy_file(kTarget, dir.File("Neighbour.dll"));
  std::string expected = dir.File("Neighbour.dll");

  // Eight bytes are too few for the path: SearchPathA returns the size needed, terminator
  // included, and writes nothing, so the first byte stays 'x'.
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(SearchPathA(dir.path().c_str(), "Neighbour.dll", nullptr, sizeof small, small,
                        nullptr),
            expected.size() + 1);
  EXPECT_EQ(small[0], 'x');

  char found[MAX_PATH];
  char* file_part = nullptr;
  // Folders are separated by ';', and the missing first one is passed over.
  std::string folders = "/nonexistent;" + dir.path();
  // ".dll" is added to "Neighbour", and file_part points at the name's start inside found.
  EXPECT_EQ(SearchPathA(folders.c_str(), "Neighbour", ".dll", sizeof found, found, &file_part),
            expected.size());
  EXPECT_EQ(std::string(found), expected);
  EXPECT_STREQ(file_part, "Neighbour.dll");
  // The extension is added only to a name that has none.
  EXPECT_EQ(SearchPathA(dir.path().c_str(), "Neighbour.dll", ".so", sizeof found, found,
                        nullptr),
            expected.size());
}

TEST(GlobalMemory, FixedBlockIsZeroFilledAndItsOwnHandle) {
  // GPTR gives a fixed, zero-filled block whose lock returns the handle itself.
  HGLOBAL memory = GlobalAlloc(GPTR, 68);
  ASSERT_NE(memory, nullptr);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(memory));
  ASSERT_EQ(static_cast<void*>(bytes), memory);
  for (int i = 0; i < 68; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Set beforehand so the check below proves GlobalUnlock cleared the error: FALSE with
  // ERROR_SUCCESS means the block is not locked.
  SetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GlobalUnlock(memory));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Success returns null; a failed free below returns the handle passed in.
  EXPECT_EQ(GlobalFree(memory), nullptr);

  // Freed: every call refuses the handle.
  EXPECT_EQ(GlobalLock(memory), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GlobalUnlock(memory));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(memory), memory);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GlobalMemory, MovableBlockCountsLocks) {
  // GHND gives a movable block: its lock returns a pointer other than the handle, and each lock of
  // it raises a count.
  HGLOBAL memory = GlobalAlloc(GHND, 44);
  ASSERT_NE(memory, nullptr);
  void* first = GlobalLock(memory);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, memory);
  EXPECT_EQ(GlobalLock(memory), first);
  // Two locks: the first unlock leaves one and returns TRUE, the second reaches zero and returns
  // FALSE with ERROR_SUCCESS, the third fails with ERROR_NOT_LOCKED.
  EXPECT_TRUE(GlobalUnlock(memory));
  EXPECT_FALSE(GlobalUnlock(memory));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(memory));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(memory), nullptr);
  // GlobalAlloc refuses the flag 0x8000 with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GlobalAlloc(0x8000, 4), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CreateDirectory, MakesOneFolderAsWindowsDoes) {
  TempDir dir;
  struct Case {
    std::string path;
    BOOL result;
    DWORD error;
  };
  // The cases run in order: the second finds the folder the first made.
  const Case cases[] = {
      {dir.File("logs"), TRUE, ERROR_SUCCESS},
      {dir.File("logs"), FALSE, ERROR_ALREADY_EXISTS},
      {dir.File("missing/logs"), FALSE, ERROR_PATH_NOT_FOUND},
      {"", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Reset first, since the expected error of a success is ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateDirectoryA(c.path.c_str(), nullptr), c.result) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(dir.File("logs")));
  // The failed nested create made no parent folder on the way.
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

TEST(LocalTime, AgreesWithTheCalendar) {
  time_t before = time(nullptr);
  SYSTEMTIME now;
  GetLocalTime(&now);
  struct tm local;
  localtime_r(&before, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  EXPECT_EQ(now.wYear, local.tm_year + 1900);
  EXPECT_EQ(now.wMonth, local.tm_mon + 1);
  EXPECT_EQ(now.wDay, local.tm_mday);
  EXPECT_EQ(now.wHour, local.tm_hour);
  EXPECT_LT(now.wMilliseconds, 1000);
}

}  // namespace
