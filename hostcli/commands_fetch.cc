// Subcommands of FetchKit's HTTP part: GetFile, GetHttpServerAnswer and the
// two proxy tests.
#include <unistd.h>

#include <string>

#include "hostcli/exports.h"
#include "hostcli/host.h"
#include "hostcli/progress.h"

namespace hostcli {
namespace {

// One access-type name with its WinINet numeric value.
struct AccessName {
  const char* name;
  int value;
};

// WinINet access types of a new session.
const AccessName kAccessTypes[] = {
    {"preconfig", 0}, {"direct", 1}, {"proxy", 3}, {"preconfig-no-autoproxy", 4}};

// Matches the name or its decimal value: both "proxy" and "3" give 3, while "2" matches nothing,
// returns false and leaves *value unchanged.
bool ParseAccess(const std::string& text, int* value) {
  for (const AccessName& a : kAccessTypes) {
    if (text == a.name || text == std::to_string(a.value)) {
      *value = a.value;
      return true;
    }
  }
  return false;
}

// Checks run in order and only the first failure is reported; an empty message accepts the
// arguments.
std::string CheckAccess(const Args& a, ChainState*) {
  int access_type;
  if (a.Has("access") && !ParseAccess(a.Get("access"), &access_type)) {
    return "--access: '" + a.Get("access") +
           "' is not one of preconfig, direct, proxy, preconfig-no-autoproxy (0, 1, 3, 4)";
  }
  if (a.Get("url").empty()) return "--url: empty";
  if (a.Get("out").empty()) return "--out: empty path";
  return "";
}

bool RunGetFile(Host& host, const Args& a) {
  auto call = host.Export<GetFileFn>("FetchKit", "GetFile");
  // Proxy access when --proxy is given, else direct; a valid --access overrides both, and
  // CheckAccess has already rejected an invalid one, so the return value is ignored.
  int access_type = a.Has("proxy") ? 3 : 1;
  if (a.Has("access")) ParseAccess(a.Get("access"), &access_type);
  const std::string& out = a.Get("out");
  int result;
  {
    // The watcher polls the output file's size while the call runs; the block ends it before
    // results are printed.
    ProgressWatcher progress(host.show_progress, "downloading " + out,
                             [&out] { return FileSize(out); });
    result = call(a.Get("url").c_str(), out.c_str(), access_type, a.Get("proxy").c_str(),
                  a.Get("bypass").c_str());
  }
  PrintResult("GetFile", result, FetchResultName(result));
  PrintField("access type", access_type);
  // The size is read again after the call, so it shows what the download left behind.
  PrintField("file", out + " (" + std::to_string(FileSize(out)) + " bytes)");
  return result == 0;
}

}  // namespace

void AddFetchCommands(std::vector<Command>* commands) {
  commands->push_back(Command{
      "get-file", "FetchKit", "GetFile",
      "Download a URL into a file.",
      {RequiredStr("url", "URL", "what to download"),
       RequiredStr("out", "PATH", "file to write"),
       Str("access", "TYPE",
           "session access type: preconfig, direct, proxy, preconfig-no-autoproxy "
           "(default: proxy with --proxy, else direct)"),
       Str("proxy", "HOST:PORT", "proxy server list (access type proxy)"),
       Str("bypass", "LIST", "proxy bypass list (access type proxy)")},
      CheckAccess, RunGetFile});
}

}  // namespace hostcli
