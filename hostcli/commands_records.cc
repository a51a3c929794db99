// Subcommands of RecordStore: the nine record database exports. Handles live
// in the library's process, so a file is opened and used within one run
// (commands joined by '+'); --handle defaults to the last one opened.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "hostcli/exports.h"
#include "hostcli/host.h"

namespace hostcli {
namespace {

// Upper bound on a --from-file size, checked in CheckData before DataOf reads the whole file into
// memory; 16 << 20 is 16777216 bytes, the "16 MiB" of the error text.
constexpr int64_t kMaxRecordFile = 16 << 20;
// GetRecord shows at most this many bytes on screen; the --to-file copy still receives every byte.
constexpr size_t kShownBytes = 256;

// Built as an int option, then its default is cleared, so that when --handle is left out
// HandleOf's Has test falls back to Host::last_handle.
Option HandleOption() {
  Option o = Int("handle", "file handle (default: the last one opened in this run)", 0);
  o.default_value = "";
  return o;
}

// Validation hook. It passes when --handle is given or when an earlier open-pdb or create-pdb in
// the same '+' chain set has_open_handle. It checks only that a handle will be present; whether
// the number is valid is left to the export.
std::string NeedHandle(const Args& a, ChainState* chain) {
  if (a.Has("handle") || chain->has_open_handle) return "";
  return "no file handle: give --handle or put open-pdb or create-pdb before it, joined by '+'";
}

// An explicit --handle wins. Otherwise the handle recorded by RunOpen or RunCreate is used, or 0
// when neither has succeeded in this run.
int HandleOf(const Host& host, const Args& a) {
  return a.Has("handle") ? static_cast<int>(a.GetInt("handle")) : host.last_handle;
}

// Prints the result line with the RecordStore name of the code and turns it into the run hook's
// bool; only code 0 counts as success.
bool ReportCode(const std::string& export_name, int code) {
  PrintResult(export_name, code, RecordStoreCodeName(code));
  return code == 0;
}

// The three record-data sources; CheckData requires exactly one of them.
std::vector<Option> DataOptions() {
  return {Str("text", "TEXT", "record data: these characters"),
          Str("hex", "HEX", "record data: these bytes, in hex (\"00 1f a0\")"),
          Str("from-file", "PATH", "record data: the bytes of this file")};
}

// Runs while validating, before the export is called. The sum of three bools counts the sources
// given, e.g. --text plus --hex gives 2 and is rejected.
std::string CheckData(const Args& a) {
  int given = a.Has("text") + a.Has("hex") + a.Has("from-file");
  if (given != 1) return "give exactly one of --text, --hex, --from-file";
  std::string bytes;
  if (a.Has("hex") && !ParseHex(a.Get("hex"), &bytes)) {
    return "--hex: '" + a.Get("hex") + "' is not a sequence of hex bytes";
  }
  if (a.Has("from-file")) {
    std::ifstream in(a.Get("from-file"), std::ios::binary | std::ios::ate);
    if (!in) return "--from-file: cannot read " + a.Get("from-file");
    // Opening with ios::ate puts the position at the end, so tellg yields the file size without
    // reading the file.
    if (in.tellg() > kMaxRecordFile) return "--from-file: larger than 16 MiB";
  }
  return "";
}

// Relies on CheckData having passed: exactly one source is set and the hex parses. That is why
// ParseHex's result is ignored and having neither --text nor --hex means --from-file. No
// terminator is added to the bytes.
std::string DataOf(const Args& a) {
  std::string bytes;
  if (a.Has("text")) return a.Get("text");
  if (a.Has("hex")) {
    ParseHex(a.Get("hex"), &bytes);
    return bytes;
  }
  std::ifstream in(a.Get("from-file"), std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Puts --handle first, ahead of the command's own options.
std::vector<Option> WithHandle(std::vector<Option> options) {
  options.insert(options.begin(), HandleOption());
  return options;
}

// The export writes the new handle through the out-pointer. Only on code 0 is it printed and
// stored in last_handle, so later chained commands can omit --handle.
bool RunOpen(Host& host, const Args& a) {
  auto call = host.Export<OpenPDBFileFn>("RecordStore", "OpenPDBFile");
  int handle = 0;
  int code = call(a.Get("file").c_str(), &handle);
  bool ok = ReportCode("OpenPDBFile", code);
  if (ok) {
    PrintField("handle", handle);
    host.last_handle = handle;
  }
  return ok;
}

// Unlike RunOpen, a handle is also recorded for codes 3, 4 and 5, while the returned bool still
// follows code 0 alone. For example, a 32-byte --name gives code 3: the run counts as failed, yet
// later chained commands use the new handle.
bool RunCreate(Host& host, const Args& a) {
  auto call = host.Export<CreatePDBFileFn>("RecordStore", "CreatePDBFile");
  int handle = 0;
  int code = call(a.Get("file").c_str(), a.Get("creator").c_str(), a.Get("name").c_str(),
                  a.Get("type").c_str(), &handle);
  bool ok = ReportCode("CreatePDBFile", code);
  // 3, 4 and 5 still create and register the file.
  if (code == 0 || code == 3 || code == 4 || code == 5) {
    PrintField("handle", handle);
    host.last_handle = handle;
  }
  return ok;
}

// Shared runner for read-pdb, write-pdb and close-pdb, whose exports all have the HandleFn
// signature; export_name picks which one is called.
bool RunHandleCall(Host& host, const Args& a, const char* export_name) {
  auto call = host.Export<HandleFn>("RecordStore", export_name);
  return ReportCode(export_name, call(HandleOf(host, a)));
}

// The byte count is printed whatever the result code, so a failed call still shows how much data
// was sent.
bool RunAppend(Host& host, const Args& a) {
  auto call = host.Export<AppendRecordFn>("RecordStore", "AppendRecord");
  std::string data = DataOf(a);
  int code = call(HandleOf(host, a), data.data(), static_cast<int>(data.size()));
  bool ok = ReportCode("AppendRecord", code);
  PrintField("bytes", static_cast<int64_t>(data.size()));
  return ok;
}

// Same as RunAppend, with the --index position passed before the data.
bool RunInsert(Host& host, const Args& a) {
  auto call = host.Export<InsertRecordFn>("RecordStore", "InsertRecord");
  std::string data = DataOf(a);
  int code = call(HandleOf(host, a), static_cast<int>(a.GetInt("index")), data.data(),
                  static_cast<int>(data.size()));
  bool ok = ReportCode("InsertRecord", code);
  PrintField("bytes", static_cast<int64_t>(data.size()));
  return ok;
}

bool RunRemove(Host& host, const Args& a) {
  auto call = host.Export<RemoveRecordFn>("RecordStore", "RemoveRecord");
  return ReportCode("RemoveRecord",
                    call(HandleOf(host, a), static_cast<int>(a.GetInt("index"))));
}

bool RunGet(Host& host, const Args& a) {
  auto call = host.Export<GetRecordFn>("RecordStore", "GetRecord");
  // INT_MIN marks an untouched out-parameter, so "(not written)" can be told apart from a length
  // the export reported.
  int length = INT_MIN;
  const void* data = call(HandleOf(host, a), static_cast<int>(a.GetInt("index")), &length);
  std::cout << "GetRecord -> " << (data ? "record" : "null") << "\n";
  PrintField("length", length == INT_MIN ? std::string("(not written)") : std::to_string(length));
  // A null record pointer counts as failure whatever length came back.
  if (data == nullptr) return false;
  // Keeps the size_t conversion below from turning a negative length into a huge size.
  if (length < 0) {
    std::cout << "  ERROR: negative length with a record\n";
    return false;
  }
  // Copies the record bytes into an owned string before showing or saving them.
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
  // For example, a 300-byte record shows its first 256 bytes escaped, followed by "... (44 more
  // bytes)".
  std::string shown = Quote(bytes.substr(0, kShownBytes));
  if (bytes.size() > kShownBytes) {
    shown += " ... (" + std::to_string(bytes.size() - kShownBytes) + " more bytes)";
  }
  PrintField("data", shown);
  if (a.Has("to-file")) {
    // trunc replaces an existing file; a failed open and a failed write both show up as !out after
    // the write.
    std::ofstream out(a.Get("to-file"), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cout << "  ERROR: cannot write " << a.Get("to-file") << "\n";
      return false;
    }
    PrintField("saved to", a.Get("to-file"));
  }
  return true;
}

}  // namespace

// Appends the record commands in the order the help lists them. open-pdb and create-pdb use the
// opened validator to mark the chain, so NeedHandle in later commands passes without --handle.
void AddRecordCommands(std::vector<Command>* commands) {
  // Sets the flag whatever the open later returns, since a validator cannot see call results.
  auto opened = [](const Args&, ChainState* chain) {
    chain->has_open_handle = true;
    return std::string();
  };
  commands->push_back(Command{"open-pdb", "RecordStore", "OpenPDBFile",
                              "Open an existing record database file (does not read it).",
                              {RequiredStr("file", "PATH", "the file")}, opened, RunOpen});
  commands->push_back(Command{
      "create-pdb", "RecordStore", "CreatePDBFile",
      "Create a record database file, or empty an existing one.",
      {RequiredStr("file", "PATH", "the file"),
       RequiredStr("creator", "XXXX", "creator code, 4 bytes"),
       RequiredStr("name", "NAME", "database name, at most 31 bytes"),
       RequiredStr("type", "XXXX", "type code, 4 bytes")},
      opened, RunCreate});
  // Each row gives the subcommand name, the export name and the summary for one handle-only
  // export.
  const char* handle_calls[][3] = {
      {"read-pdb", "ReadPDBFile", "Read the file into memory (records are added)."},
      {"write-pdb", "WritePDBFile", "Write the database from memory into the file."},
      {"close-pdb", "ClosePDBFile", "Close the file without writing."}};
  for (const auto& c : handle_calls) {
    std::string export_name = c[1];
    // export_name is a std::string captured by value, so the lambda owns its copy of the name and
    // hands its c_str to RunHandleCall.
    commands->push_back(Command{c[0], "RecordStore", export_name, c[2],
                                {HandleOption()}, NeedHandle,
                                [export_name](Host& host, const Args& a) {
                                  return RunHandleCall(host, a, export_name.c_str());
                                }});
  }
  // The handle check runs first and the data is checked only when it passes, so a single problem
  // is reported.
  auto check_data = [](const Args& a, ChainState* chain) {
    std::string problem = NeedHandle(a, chain);
    return problem.empty() ? CheckData(a) : problem;
  };
  commands->push_back(Command{"append-record", "RecordStore", "AppendRecord",
                              "Add a record at the end.", WithHandle(DataOptions()), check_data,
                              RunAppend});
  std::vector<Option> insert_options = DataOptions();
  // --index goes ahead of the data options, and WithHandle then puts --handle in front of it.
  insert_options.insert(insert_options.begin(), RequiredInt("index", "position of the new record"));
  commands->push_back(Command{"insert-record", "RecordStore", "InsertRecord",
                              "Insert a record before an existing one.",
                              WithHandle(insert_options), check_data, RunInsert});
  commands->push_back(Command{"remove-record", "RecordStore", "RemoveRecord",
                              "Remove a record.",
                              WithHandle({RequiredInt("index", "position of the record")}),
                              NeedHandle, RunRemove});
  commands->push_back(Command{"get-record", "RecordStore", "GetRecord",
                              "Show a record's bytes.",
                              WithHandle({RequiredInt("index", "position of the record"),
                                          Str("to-file", "PATH", "also save the bytes here")}),
                              NeedHandle, RunGet});
}

}  // namespace hostcli
