/*
 * Loads the libraries by path on first use, resolves their exports, prints call results, escapes
 * and parses bytes, names result codes and guards caller buffers. Host::Symbol builds the path
 * from lib_dir_ and LibraryFileName and opens the library through the platform's Load
 * (LoadLibraryExA or dlopen). It caches the handle in handles_ by library name, resolves each
 * export with Find, and releases the libraries only in the destructor. The printing helpers share
 * one layout: a PrintResult line "EXPORT -> CODE (NAME)", then indented "  label: value" fields.
 * GuardedBuffer puts guard bytes after the capacity handed to an export, and Intact checks them
 * after the call.
 */
#include "hostcli/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <iostream>

namespace hostcli {

namespace {

// Number of guard bytes after each GuardedBuffer's capacity; Intact scans only these bytes.
constexpr size_t kGuardSize = 32;
// Every guard byte is set to this value and compared against it after the call.
constexpr char kGuardByte = '\x5A';

// One row of a code-to-name table. int64_t holds both the negative SOAP code and the unsigned
// 32-bit WinInet errors.
struct CodeName {
  int64_t code;
  const char* name;
};

// Linear scan that returns the first matching name, or "" when the code is absent; PrintResult
// prints no name in parentheses for "".
std::string Lookup(const CodeName* table, size_t count, int64_t code) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) return table[i].name;
  }
  return "";
}

}  // namespace

#ifdef _WIN32
// Windows file names carry no "lib" prefix, e.g. "RecordStore" becomes RecordStore.dll.
std::string LibraryFileName(const std::string& library) { return library + ".dll"; }

// Frees every cached module only here, so function pointers taken from Export stay callable for
// the Host's whole lifetime.
Host::~Host() {
  for (auto& entry : handles_) FreeLibrary(static_cast<HMODULE>(entry.second));
}

void* Host::Load(const std::string& path, std::string* why) {
  // The library's own folder is searched for what it loads, as for a host
  // that loads it by full path.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // GetLastError is read straight after the failed load, before any other API call can replace it.
  if (module == nullptr) *why = "error " + std::to_string(GetLastError());
  return module;
}

void* Host::Find(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
std::string LibraryFileName(const std::string& library) { return "lib" + library + ".so"; }

Host::~Host() {
  for (auto& entry : handles_) dlclose(entry.second);
}

void* Host::Load(const std::string& path, std::string* why) {
  // RTLD_NOW resolves all symbols at load time, so a missing dependency fails here rather than in
  // the middle of a call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror can return null, so a fixed text stands in to keep "why" non-empty.
    const char* error = dlerror();
    *why = error ? error : "unknown error";
  }
  return handle;
}

void* Host::Find(void* library, const char* name) {
  // Clears any stale error first, so a later dlerror reports only this lookup.
  dlerror();
  return dlsym(library, name);
}
#endif

// A failed load is not added to handles_, so a later request for the same library tries again.
// Both a failed load and a missing export throw Unavailable, which ends the run with
// kExitUnavailable.
void* Host::Symbol(const std::string& library, const char* name) {
  auto it = handles_.find(library);
  if (it == handles_.end()) {
    std::string path = lib_dir_ + "/" + LibraryFileName(library);
    std::string why;
    void* handle = Load(path, &why);
    if (handle == nullptr) throw Unavailable("cannot load " + path + ": " + why);
    it = handles_.emplace(library, handle).first;
  }
  void* symbol = Find(it->second, name);
  if (symbol == nullptr) {
    throw Unavailable(LibraryFileName(library) + " does not export " + name);
  }
  return symbol;
}

void PrintResult(const std::string& export_name, int64_t code, const std::string& name) {
  std::cout << export_name << " -> " << code;
  if (!name.empty()) std::cout << " (" << name << ")";
  std::cout << "\n";
}

void PrintField(const std::string& label, const std::string& value) {
  std::cout << "  " << label << ": " << value << "\n";
}

void PrintField(const std::string& label, int64_t value) {
  PrintField(label, std::to_string(value));
}

// Length up to the first NUL inside the capacity, or the full capacity when there is none. For
// example, "abc\0" in a 64-byte buffer gives 3, and 64 bytes without a NUL give 64.
static size_t BoundedLength(const char* text, size_t capacity) {
  const void* nul = std::memchr(text, '\0', capacity);
  return nul ? static_cast<const char*>(nul) - text : capacity;
}

void PrintText(const std::string& label, const char* text, size_t capacity) {
  size_t length = BoundedLength(text, capacity);
  std::string value = Quote(std::string(text, length)) + " (" + std::to_string(length) +
                      " of " + std::to_string(capacity) + " bytes)";
  // A length equal to the capacity means memchr found no NUL in the whole buffer.
  if (length == capacity) value += " NOT TERMINATED";
  PrintField(label, value);
}

// Splits the bounded text at '\n' and prints each piece escaped and indented. The loop runs to i
// == length to flush the last piece. Empty lines in the middle are kept, but an empty final piece
// is skipped. For example, "a\n\nb\n" prints "a", "" and "b".
void PrintReport(const std::string& label, const char* text, size_t capacity) {
  size_t length = BoundedLength(text, capacity);
  std::cout << "  " << label << " (" << length << " of " << capacity << " bytes):\n";
  std::string line;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || text[i] == '\n') {
      if (!line.empty() || i < length) std::cout << "    " << Escape(line) << "\n";
      line.clear();
    } else {
      line += text[i];
    }
  }
}

std::string Quote(const std::string& bytes) { return "\"" + Escape(bytes) + "\""; }

// Quote, backslash, \n, \r and \t get named escapes. Every other byte below 0x20 or from 0x7f up
// becomes \xNN in lowercase, e.g. 0xA0 gives "\xa0". Iterating as unsigned char keeps high bytes
// from comparing as negative.
std::string Escape(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Lowercase hex pairs separated by single spaces, e.g. {0x00, 0x1f} gives "00 1f"; size 0 gives
// "".
std::string HexString(const uint8_t* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// Digits pair up into bytes, high nibble first, and a blank or ':' is allowed only between whole
// bytes. "0a:1B" gives 0x0a 0x1b. "a 1" and an odd digit count return false, as does any other
// character. Empty text returns true with no bytes.
bool ParseHex(const std::string& text, std::string* bytes) {
  bytes->clear();
  int high = -1;
  for (char c : text) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c == ' ' || c == ':') {
      if (high >= 0) return false;
      continue;
    } else {
      return false;
    }
    if (high < 0) {
      high = value;
    } else {
      bytes->push_back(static_cast<char>(high << 4 | value));
      high = -1;
    }
  }
  return high < 0;
}

std::string SoapStatusName(int code) {
  static const CodeName kNames[] = {
      {-1, "SOAP_ERR"},          {0, "SOAP_OK"},
      {1, "SOAP_CLI_FAULT"},     {2, "SOAP_SVR_FAULT"},
      {3, "SOAP_TAG_MISMATCH"},  {4, "SOAP_TYPE"},
      {5, "SOAP_SYNTAX_ERROR"},  {6, "SOAP_NO_TAG"},
      {7, "SOAP_IOB"},           {8, "SOAP_MUSTUNDERSTAND"},
      {9, "SOAP_NAMESPACE"},     {10, "SOAP_TAG_END"},
      {11, "SOAP_FATAL_ERROR"},  {12, "SOAP_FAULT"},
      {13, "SOAP_NO_METHOD"},    {14, "SOAP_GET_METHOD"},
      {15, "SOAP_EOM"},          {16, "SOAP_NULL"},
      {17, "SOAP_MULTI_ID"},     {18, "SOAP_MISSING_ID"},
      {19, "SOAP_HREF"},         {20, "SOAP_TCP_ERROR"},
      {21, "SOAP_HTTP_ERROR"},   {22, "SOAP_SSL_ERROR"},
      {23, "SOAP_ZLIB_ERROR"},   {24, "SOAP_DIME_ERROR"},
      {25, "SOAP_DIME_HREF"},    {26, "SOAP_DIME_MISMATCH"},
      {27, "SOAP_DIME_END"},     {28, "SOAP_MIME_ERROR"},
      {29, "SOAP_VERSIONMISMATCH"}, {30, "SOAP_PLUGIN_ERROR"},
      {31, "SOAP_DATAENCODINGUNKNOWN"}, {32, "SOAP_REQUIRED"},
      {33, "SOAP_PROHIBITED"},   {34, "SOAP_OCCURS"},
      {35, "SOAP_LENGTH"},
  };
  std::string name = Lookup(kNames, sizeof kNames / sizeof kNames[0], code);
  // Codes missing from the table that fall in 100..599 are shown as HTTP status codes, e.g. 404
  // gives "HTTP status 404".
  if (name.empty() && code >= 100 && code < 600) name = "HTTP status " + std::to_string(code);
  return name;
}

std::string RecordStoreCodeName(int code) {
  static const CodeName kNames[] = {
      {0, "done"},
      {1, "database full: 65535 records"},
      {2, "index out of range"},
      {3, "database name of 32 bytes or more; name stays NoName"},
      {4, "type not 4 bytes; type stays DATA"},
      {5, "creator not 4 bytes; creator stays NONE"},
      {6, "record longer than 65000 bytes"},
      {8, "read from the file failed"},
      {9, "write to the file failed; file, database and handle as before"},
      {10, "rewrite in place failed part way; file content lost, database and handle as before"},
      {100, "file does not open"},
      {200, "handle not found"},
  };
  return Lookup(kNames, sizeof kNames / sizeof kNames[0], code);
}

std::string FetchResultName(int code) {
  static const CodeName kNames[] = {
      {0, "success"}, {1, "failure"}, {-1, "status text does not fit"}};
  return Lookup(kNames, sizeof kNames / sizeof kNames[0], code);
}

std::string WinInetErrorName(uint32_t error) {
  static const CodeName kNames[] = {
      {0, "none"},
      {6, "ERROR_INVALID_HANDLE"},
      {87, "ERROR_INVALID_PARAMETER"},
      {122, "ERROR_INSUFFICIENT_BUFFER"},
      {1223, "ERROR_CANCELLED"},
      {12002, "ERROR_INTERNET_TIMEOUT"},
      {12005, "ERROR_INTERNET_INVALID_URL"},
      {12006, "ERROR_INTERNET_UNRECOGNIZED_SCHEME"},
      {12007, "ERROR_INTERNET_NAME_NOT_RESOLVED"},
      {12014, "ERROR_INTERNET_INCORRECT_PASSWORD"},
      {12017, "ERROR_INTERNET_OPERATION_CANCELLED"},
      {12029, "ERROR_INTERNET_CANNOT_CONNECT"},
      {12030, "ERROR_INTERNET_CONNECTION_ABORTED"},
      {12032, "ERROR_INTERNET_FORCE_RETRY"},
      {12150, "ERROR_HTTP_HEADER_NOT_FOUND"},
      {12152, "ERROR_HTTP_INVALID_SERVER_RESPONSE"},
  };
  return Lookup(kNames, sizeof kNames / sizeof kNames[0], error);
}

std::string UnzipResultName(int code) {
  static const CodeName kNames[] = {
      {0, "PK_OK"},
      {1, "PK_WARN, or the unpacker could not be called (see the trace log)"},
      {2, "PK_ERR"},    {3, "PK_BADERR"},  {4, "PK_MEM"},    {5, "PK_MEM2"},
      {6, "PK_MEM3"},   {7, "PK_MEM4"},    {8, "PK_MEM5"},   {9, "PK_NOZIP"},
      {10, "PK_PARAM"}, {11, "PK_FIND"},   {50, "PK_DISK"},  {51, "PK_EOF"},
      {80, "IZ_CTRLC"}, {81, "IZ_UNSUP"},  {82, "IZ_BADPWD"},
  };
  return Lookup(kNames, sizeof kNames / sizeof kNames[0], code);
}

// The vector holds capacity plus kGuardSize bytes, all first set to the guard value. Only the
// leading capacity bytes are then overwritten with fill, so data() starts the usable area and the
// guard follows it directly.
GuardedBuffer::GuardedBuffer(size_t capacity, char fill)
    : capacity_(capacity), bytes_(capacity + kGuardSize, kGuardByte) {
  std::memset(bytes_.data(), fill, capacity);
}

// Checks only the bytes past capacity_, so anything the export wrote inside its capacity never
// counts as damage.
bool GuardedBuffer::Intact() const {
  for (size_t i = capacity_; i < bytes_.size(); ++i) {
    if (bytes_[i] != kGuardByte) return false;
  }
  return true;
}

// Always returns false, so a run hook can return this call directly as its result.
bool ReportOverrun(const std::string& export_name, const std::string& buffer) {
  std::cout << "  ERROR: " << export_name << " wrote past the capacity of the " << buffer
            << " buffer\n";
  return false;
}

}  // namespace hostcli
