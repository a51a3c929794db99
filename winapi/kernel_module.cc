// The module loader: SearchPathA, LoadLibraryA, GetProcAddress, FreeLibrary.
//
// A bare library name is looked up the way the dynamic loader would look it
// up for the module that asks: its RPATH or RUNPATH (with $ORIGIN expanded),
// LD_LIBRARY_PATH and the system folders, as dlinfo(RTLD_DI_SERINFO) lists
// them for that module. The caller is found from the return address, so a
// library carrying RUNPATH $ORIGIN finds what is installed beside it, even
// though dlopen itself runs here, in libwinapi.so. Relative folders of that
// list are skipped: a bare name never resolves to the current folder. The
// file found is opened by its full path, so SearchPathA reports exactly the
// file that LoadLibraryA loads. A name holding a '/' is a path and is used as
// it stands, as Windows does with a path.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winapi/handle_table.h"
#include "winapi/kernel.h"

namespace {

// Handles that LoadLibraryA gave out (the loader's own), with the number of
// loads each carries.
struct Module {
  int loads = 0;  // guarded by loads_mutex
};

// Held over a change of a count and the entry's coming or going with it.
std::mutex loads_mutex;

// Freed when the library is unloaded: the libraries that link it may be
// loaded and unloaded any number of times. Only the calling thread uses it,
// never a thread that could outlive the process's exit.
winapi_internal::HandleTable<Module>& Modules() {
  static winapi_internal::HandleTable<Module> modules(0, 0);
  return modules;
}

uintptr_t IdOf(const void* module) { return reinterpret_cast<uintptr_t>(module); }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders the dynamic loader searches for a bare name on behalf of the
// module that holds `address`, in its order, relative ones left out.
std::vector<std::string> LoaderSearchFolders(const void* address) {
  std::vector<std::string> folders;
  Dl_info info;
  struct link_map* caller = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&caller), RTLD_DL_LINKMAP) == 0 ||
      caller == nullptr) {
    return folders;
  }
  // A handle of the caller: the main program's own, or the library opened
  // again by its name without loading anything.
  void* handle = dlopen(nullptr, RTLD_LAZY);
  struct link_map* main_map = nullptr;
  if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &main_map) == 0 &&
      main_map != caller) {
    dlclose(handle);
    handle = dlopen(caller->l_name, RTLD_LAZY | RTLD_NOLOAD);
  }
  if (handle == nullptr) return folders;

  Dl_serinfo size_query;
  if (dlinfo(handle, RTLD_DI_SERINFOSIZE, &size_query) == 0 && size_query.dls_size > 0) {
    std::vector<unsigned char> storage(size_query.dls_size);
    auto* list = reinterpret_cast<Dl_serinfo*>(storage.data());
    // RTLD_DI_SERINFO wants the sizes filled in first.
    std::memcpy(list, &size_query, sizeof size_query);
    if (dlinfo(handle, RTLD_DI_SERINFO, list) == 0) {
      for (unsigned int i = 0; i < list->dls_cnt; ++i) {
        const char* folder = list->dls_serpath[i].dls_name;
        if (folder != nullptr && folder[0] == '/') folders.emplace_back(folder);
      }
    }
  }
  dlclose(handle);
  return folders;
}

bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The full path of `name` as the loader search finds it for the module at
// `caller`, or in the ';'-separated folders of `path` when that is given.
// "" when there is no such file.
std::string FindFile(const char* path, const std::string& name, const void* caller) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) {
    if (!IsRegularFile(name)) return "";
    if (name[0] == '/') return name;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    return std::string(cwd) + "/" + name;
  }
  std::vector<std::string> folders;
  if (path != nullptr) {
    std::string list(path);
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  } else {
    folders = LoaderSearchFolders(caller);
  }
  for (const std::string& folder : folders) {
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsRegularFile(candidate)) return candidate;
  }
  return "";
}

HMODULE LoadFrom(const char* file_name, const void* caller) {
  if (file_name == nullptr || file_name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = FindFile(nullptr, file_name, caller);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // A module loaded before is the same handle, with one load more.
  std::lock_guard<std::mutex> lock(loads_mutex);
  std::shared_ptr<Module> module = Modules().Find(IdOf(handle));
  if (module == nullptr) {
    module = std::make_shared<Module>();
    Modules().AddAt(IdOf(handle), module);
  }
  ++module->loads;
  return static_cast<HMODULE>(handle);
}

}  // namespace

extern "C" {

DWORD WINAPI SearchPathA(LPCSTR path, LPCSTR file, LPCSTR extension, DWORD buffer_length,
                         LPSTR buffer, LPSTR* file_part) {
  if (file == nullptr || file[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name(file);
  if (extension != nullptr && !HasExtension(name)) name += extension;
  std::string found = FindFile(path, name, __builtin_return_address(0));
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // Too small a buffer: nothing is written and the size needed, terminator
  // included, is returned.
  if (buffer == nullptr || found.size() + 1 > buffer_length) {
    return static_cast<DWORD>(found.size() + 1);
  }
  std::memcpy(buffer, found.c_str(), found.size() + 1);
  if (file_part != nullptr) *file_part = buffer + found.find_last_of('/') + 1;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(found.size());
}

HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
  return LoadFrom(file_name, __builtin_return_address(0));
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || Modules().Find(IdOf(module)) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  {
    std::lock_guard<std::mutex> lock(loads_mutex);
    std::shared_ptr<Module> loaded = module ? Modules().Find(IdOf(module)) : nullptr;
    if (loaded == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The last load gone, the handle is no longer one of ours.
    if (--loaded->loads == 0) Modules().Remove(IdOf(module));
  }
  dlclose(module);
  return TRUE;
}

}  // extern "C"
