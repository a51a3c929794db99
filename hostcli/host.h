// The host side of hostcli: the libraries it loads (by path, with dlopen or
// LoadLibrary, as a host application does), the subcommands, and how results
// are printed.
#ifndef HOSTCLI_HOST_H_
#define HOSTCLI_HOST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostcli/options.h"

namespace hostcli {

// Exit codes of hostcli.
constexpr int kExitOk = 0;           // every call reported success
constexpr int kExitCallFailed = 1;   // a call returned a failure code
constexpr int kExitUsage = 2;        // bad arguments; nothing was called
constexpr int kExitUnavailable = 3;  // a library or an export could not be loaded

// A library or export that cannot be loaded; ends the run with kExitUnavailable.
class Unavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file name of one of the libraries: libName.so, Name.dll.
std::string LibraryFileName(const std::string& library);

// Loads the four libraries on first use and keeps them until the end.
class Host {
 public:
  explicit Host(std::string lib_dir) : lib_dir_(std::move(lib_dir)) {}
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The export `name` of `library` ("RecordStore" for libRecordStore.so or
  // RecordStore.dll), as a pointer of the caller's type. Throws Unavailable.
  template <typename F>
  F Export(const std::string& library, const char* name) {
    return reinterpret_cast<F>(Symbol(library, name));
  }

  // Handle of the last file opened or created in this run (0: none).
  int last_handle = 0;
  // True when progress lines may be drawn (stdout is a terminal).
  bool show_progress = false;

 private:
  void* Symbol(const std::string& library, const char* name);
  static void* Load(const std::string& path, std::string* why);
  static void* Find(void* library, const char* name);

  std::string lib_dir_;
  std::map<std::string, void*> handles_;
};

// What a subcommand knows about the subcommands before it in one run.
struct ChainState {
  bool has_open_handle = false;  // an earlier open-pdb or create-pdb
};

struct Command {
  std::string name;
  std::string library;      // e.g. "RecordStore"
  std::string export_name;  // e.g. "OpenPDBFile"
  std::string summary;
  std::vector<Option> options;
  // Checks beyond each option's own; returns "" or the problem.
  std::function<std::string(const Args&, ChainState*)> validate;
  // Makes the call and prints it; returns true when the export reported
  // success.
  std::function<bool(Host&, const Args&)> run;
};

// Subcommands by library, in the order the help lists them.
void AddSubscriptionCommands(std::vector<Command>* commands);
void AddAccountCommands(std::vector<Command>* commands);
void AddRecordCommands(std::vector<Command>* commands);
void AddCipherCommands(std::vector<Command>* commands);
void AddHttpCommands(std::vector<Command>* commands);
void AddExtractCommands(std::vector<Command>* commands);

// --- printing -------------------------------------------------------------

// "EXPORT -> CODE (NAME)" on its own line; the first line of every call.
void PrintResult(const std::string& export_name, int64_t code, const std::string& name);
// "  label: value" lines under a result.
void PrintField(const std::string& label, const std::string& value);
void PrintField(const std::string& label, int64_t value);
// A buffer the library filled: quoted, with its length.
void PrintText(const std::string& label, const char* text, size_t capacity);
// A multi-line report text, indented.
void PrintReport(const std::string& label, const char* text, size_t capacity);

// "text" with C escapes for anything unprintable.
std::string Quote(const std::string& bytes);
// The same without the quotes.
std::string Escape(const std::string& bytes);
std::string HexString(const uint8_t* data, size_t size);
// Reads a hex string ("0a1B ff", blanks allowed) into bytes; false if malformed.
bool ParseHex(const std::string& text, std::string* bytes);

// Names of result codes.
std::string SoapStatusName(int code);
std::string RecordStoreCodeName(int code);
std::string FetchResultName(int code);
std::string WinInetErrorName(uint32_t error);
std::string UnzipResultName(int code);

// A caller buffer with guard bytes behind its capacity; Check() tells
// whether the library wrote past the capacity it was given.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t capacity, char fill = '\0');
  char* data() { return bytes_.data(); }
  size_t capacity() const { return capacity_; }
  // False when a guard byte changed.
  bool Intact() const;

 private:
  size_t capacity_;
  std::vector<char> bytes_;
};

// Reports a buffer overrun by `export_name` and returns false.
bool ReportOverrun(const std::string& export_name, const std::string& buffer);

}  // namespace hostcli

#endif  // HOSTCLI_HOST_H_
