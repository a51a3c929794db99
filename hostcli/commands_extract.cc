// Subcommand of FetchKit's archive extraction: ExtractFile.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "hostcli/exports.h"
#include "hostcli/host.h"
#include "hostcli/progress.h"

namespace hostcli {
namespace {

// As the platform reads it: a drive path (Z:\...) is absolute on Windows.
std::string Absolute(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// The trace log's entries, one per line (the file starts with a line break).
int CountLogEntries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  int entries = 0;
  for (char c; in.get(c);) entries += c == '\n';
  return entries;
}

bool RunExtract(Host& host, const Args& a) {
  auto call = host.Export<ExtractFileFn>("FetchKit", "ExtractFile");
  // The archive unpacks into the current folder; --into moves there for the
  // call, so relative paths are made absolute first.
  std::string archive = Absolute(a.Get("archive"));
  std::string log_dir = Absolute(a.Get("log-dir"));
  std::string into = a.Has("into") ? Absolute(a.Get("into")) : Absolute(".");
  char previous[PATH_MAX];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(into.c_str()) != 0) {
    std::cout << "ExtractFile not called: cannot change to " << into << ": "
              << std::strerror(errno) << "\n";
    return false;
  }
  // Only a terminal gets the progress line; the folder is walked only then.
  uint64_t before = host.show_progress ? TreeSize(into) : 0;
  int result;
  {
    ProgressWatcher progress(host.show_progress, "extracting into " + into, [&] {
      uint64_t now = TreeSize(into);
      return now > before ? now - before : 0;
    });
    result = call(log_dir.c_str(), archive.c_str());
  }
  if (chdir(previous) != 0) std::cout << "  note: cannot return to " << previous << "\n";
  PrintResult("ExtractFile", result, UnzipResultName(result));
  PrintField("into", into);
  std::string log_path = log_dir + "/InstallerUnzip.log";
  int entries = CountLogEntries(log_path);
  PrintField("trace log", entries < 0 ? log_path + " (missing)"
                                      : log_path + " (" + std::to_string(entries) + " entries)");
  return result == 0;
}

}  // namespace

void AddExtractCommands(std::vector<Command>* commands) {
  commands->push_back(Command{
      "extract", "FetchKit", "ExtractFile",
      "Unpack a whole zip archive through the unpacker, writing InstallerUnzip.log.",
      {RequiredStr("archive", "PATH", "the zip archive"),
       RequiredStr("log-dir", "DIR", "folder for InstallerUnzip.log (created if missing)"),
       Str("into", "DIR", "folder to unpack into (default: the current folder)")},
      [](const Args& a, ChainState*) -> std::string {
        if (a.Get("archive").empty()) return "--archive: empty path";
        if (a.Get("log-dir").empty()) return "--log-dir: empty path";
        if (a.Has("into") && access(a.Get("into").c_str(), W_OK) != 0) {
          return "--into: " + a.Get("into") + " is not a writable folder";
        }
        return "";
      },
      RunExtract});
}

}  // namespace hostcli
