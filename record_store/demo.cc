// A small host for libRecordStore.so: loads it with dlopen as a host
// application does, creates a record database with a few records, writes it,
// opens it again and prints what it reads back.
//
// usage: record_store_demo [file]   (default: demo.pdb in the current folder)
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "record_store/record_store.h"

namespace {

// The library lies in lib/ beside the bin/ folder of this program.
std::string LibraryPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "libRecordStore.so";
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/lib/libRecordStore.so";
}

template <typename F>
bool Load(void* library, const char* name, F** function) {
  *function = reinterpret_cast<F*>(dlsym(library, name));
  if (*function == nullptr) std::fprintf(stderr, "missing export %s\n", name);
  return *function != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "demo.pdb";
  std::string library_path = LibraryPath();
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", library_path.c_str(), dlerror());
    return 1;
  }
  decltype(&CreatePDBFile) create;
  decltype(&OpenPDBFile) open;
  decltype(&ReadPDBFile) read;
  decltype(&WritePDBFile) write;
  decltype(&ClosePDBFile) close;
  decltype(&AppendRecord) append;
  decltype(&GetRecord) get;
  if (!Load(library, "CreatePDBFile", &create) || !Load(library, "OpenPDBFile", &open) ||
      !Load(library, "ReadPDBFile", &read) || !Load(library, "WritePDBFile", &write) ||
      !Load(library, "ClosePDBFile", &close) || !Load(library, "AppendRecord", &append) ||
      !Load(library, "GetRecord", &get)) {
    return 1;
  }
  std::printf("loaded %s\n", library_path.c_str());

  int handle = 0;
  int result = create(file, "DEMO", "Demo records", "DATA", &handle);
  std::printf("CreatePDBFile(\"%s\") = %d, handle %d\n", file, result, handle);
  if (result != 0) return 1;
  const char* records[] = {"first record", "second record", "", "the fourth and last"};
  for (const char* text : records) {
    result = append(handle, text, static_cast<int>(std::strlen(text)));
    std::printf("AppendRecord(\"%s\") = %d\n", text, result);
  }
  std::printf("WritePDBFile = %d\n", write(handle));
  std::printf("ClosePDBFile = %d\n", close(handle));

  result = open(file, &handle);
  std::printf("OpenPDBFile = %d, handle %d\n", result, handle);
  std::printf("ReadPDBFile = %d\n", read(handle));
  for (int index = 0;; ++index) {
    int length = 0;
    const char* bytes = static_cast<const char*>(get(handle, index, &length));
    if (bytes == nullptr) break;
    std::printf("  record %d: %d bytes \"%.*s\"\n", index, length, length, bytes);
  }
  std::printf("ClosePDBFile = %d\n", close(handle));
  dlclose(library);
  return 0;
}
