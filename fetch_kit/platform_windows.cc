// FetchKit on Windows itself.
#include <string.h>

#include <string>
#include <vector>

#include "fetch_kit/extract.h"
#include "fetch_kit/platform.h"

namespace fetch_kit {

HMODULE LoadUnzipLibrary(char* found, DWORD found_size) {
  if (found_size > 0) found[0] = '\0';
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&LoadUnzipLibrary), &self)) {
    return nullptr;
  }
  std::vector<char> own_path(32768);
  DWORD length = GetModuleFileNameA(self, own_path.data(), static_cast<DWORD>(own_path.size()));
  if (length == 0 || length >= own_path.size()) return nullptr;
  std::string path(own_path.data(), length);
  path.erase(path.find_last_of("\\/") + 1);
  path += kUnzipLibraryName;
  // As a search would, report the path only when the file is there.
  if (path.size() >= found_size || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return nullptr;
  }
  memcpy(found, path.c_str(), path.size() + 1);
  // The unzip library's own imports are looked up beside it too.
  return LoadLibraryExA(found, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace fetch_kit
