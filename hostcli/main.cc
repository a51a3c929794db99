// hostcli: a command-line host for PlanAgent, ProfileAgent, RecordStore and
// FetchKit. It loads each library by path (dlopen, LoadLibrary) and calls its
// exports as a host application would, one subcommand per export.
#include <unistd.h>  // MinGW's too: isatty, access
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "hostcli/host.h"

namespace hostcli {
namespace {

// The chain separator. It must be a whole argument because the parser compares complete strings,
// so "+x" is passed to the command as an option and rejected there as an unexpected argument.
const char kChainSeparator[] = "+";
#ifdef _WIN32
// A macro, not a char array, because the usage text below splices it in by adjacent string-literal
// concatenation.
#define DEFAULT_LIB_DIR_TEXT "this program's folder"
#else
#define DEFAULT_LIB_DIR_TEXT "../lib beside this program"
#endif

// Commands of one library must stay next to each other here, because PrintUsage prints a library
// heading each time the library changes from the previous command; interleaving them would repeat
// headings.
std::vector<Command> AllCommands() {
  std::vector<Command> commands;
  AddSubscriptionCommands(&commands);
  AddAccountCommands(&commands);
  AddRecordCommands(&commands);
  AddCipherCommands(&commands);
  AddHttpCommands(&commands);
  AddExtractCommands(&commands);
  return commands;
}

// The name column is 28 characters wide: "    open-pdb" (12 characters) gets 16 spaces of padding,
// while a name of 28 or more characters gets just one space.
void PrintUsage(const std::vector<Command>& commands) {
  std::cout <<
      "usage: hostcli [--lib-dir DIR] [-C DIR] COMMAND [OPTIONS] [+ COMMAND [OPTIONS]]...\n"
      "\n"
      "Loads the libraries from DIR (default: " DEFAULT_LIB_DIR_TEXT ") and calls\n"
      "one export per COMMAND. Commands joined by '+' run in one process, so a\n"
      "record file handle from open-pdb or create-pdb carries over to the next.\n"
      "-C DIR runs in DIR, where WebServices.ini and blowfish.dat are looked up.\n"
      "\n"
      "Exit status: 0 every call reported success, 1 a call returned a failure\n"
      "code, 2 bad arguments (nothing was called), 3 a library or export is missing.\n"
      "\n"
      "Commands (hostcli COMMAND --help for the options):\n";
  // Starts empty, so the first command with a non-empty library name prints its heading.
  std::string library;
  for (const Command& c : commands) {
    if (c.library != library) {
      library = c.library;
      std::cout << "  " << library << "\n";
    }
    std::string left = "    " + c.name;
    std::cout << left << std::string(left.size() < 28 ? 28 - left.size() : 1, ' ')
              << c.summary << "\n";
  }
}

void PrintCommandHelp(const Command& c) {
  std::cout << "usage: hostcli " << c.name << " [OPTIONS]\n\n"
            << c.summary << "\nCalls " << c.export_name << " of " << LibraryFileName(c.library)
            << ".\n\n"
            << "Options:\n"
            << DescribeOptions(c.options);
}

// Exact-name linear search; the pointer refers into `commands` and is valid only while that vector
// lives.
const Command* Find(const std::vector<Command>& commands, const std::string& name) {
  for (const Command& c : commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Every argument error returns through here, before any export has been called, so all of them
// share one exit status.
int Usage(const std::string& message) {
  std::cerr << "hostcli: " << message << "\n"
            << "Try 'hostcli --help'.\n";
  return kExitUsage;
}

// The libraries sit in ../lib beside the program on Linux, and beside the
// program itself on Windows, where the loader looks first.
std::string DefaultLibDir() {
#ifdef _WIN32
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  // Zero means the call failed, and a length equal to the buffer size means the path was cut
  // short; either way the current folder is used.
  if (length == 0 || length >= sizeof self) return ".";
  return std::filesystem::path(self).parent_path().string();
#else
  char self[PATH_MAX];
  // readlink does not write a terminating '\0', so one byte is held back for the one written
  // below; on failure the fallback is ../lib relative to the current folder.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "../lib";
  self[length] = '\0';
  std::string path(self);
  // Strips the program name and appends the folder, e.g. /opt/t/bin/hostcli gives
  // /opt/t/bin/../lib.
  return path.substr(0, path.rfind('/')) + "/../lib";
#endif
}

// One parsed command of the chain; `command` points into the table owned by Main, which outlives
// every step.
struct Step {
  const Command* command;
  Args args;
};

int Main(int argc, char** argv) {
  std::vector<Command> commands = AllCommands();
  std::vector<std::string> rest(argv + 1, argv + argc);

  std::string lib_dir = DefaultLibDir();
  std::string work_dir;
  size_t i = 0;
  // Global options end at the first argument that is not a dash word longer than one character, so
  // a lone "-" is looked up as a command name.
  while (i < rest.size() && rest[i].size() > 1 && rest[i][0] == '-') {
    const std::string& arg = rest[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(commands);
      return kExitOk;
    }
    if (arg == "--lib-dir" || arg == "-C") {
      if (i + 1 >= rest.size()) return Usage(arg + " needs a folder");
      (arg == "-C" ? work_dir : lib_dir) = rest[i + 1];
      i += 2;
      continue;
    }
    // "--lib-dir=" is ten characters long, so substr(10) is the value; an empty value leaves
    // lib_dir empty, which skips the absolute-path step below.
    if (arg.compare(0, 10, "--lib-dir=") == 0) {
      lib_dir = arg.substr(10);
      ++i;
      continue;
    }
    return Usage("unknown option " + arg);
  }
  if (i >= rest.size()) return Usage("no command given");
  // "help" is recognised only as the first command word; any words after the command name it asks
  // about are ignored.
  if (rest[i] == "help") {
    if (i + 1 >= rest.size()) {
      PrintUsage(commands);
      return kExitOk;
    }
    const Command* c = Find(commands, rest[i + 1]);
    if (c == nullptr) return Usage("unknown command '" + rest[i + 1] + "'");
    PrintCommandHelp(*c);
    return kExitOk;
  }

  // Parse the whole chain before calling anything.
  std::vector<Step> steps;
  // Shared by every validator in chain order, so a later command can check what earlier ones will
  // produce; the tests expect read-pdb on its own to be refused here with "no file handle".
  ChainState chain;
  while (i < rest.size()) {
    const Command* c = Find(commands, rest[i]);
    if (c == nullptr) return Usage("unknown command '" + rest[i] + "'");
    std::vector<std::string> options;
    // Collects options up to the next separator or the end; afterwards i sits on the "+" or at
    // rest.size().
    for (++i; i < rest.size() && rest[i] != kChainSeparator; ++i) options.push_back(rest[i]);
    for (const std::string& o : options) {
      // --help anywhere among a command's options wins over any parse error; "--help=yes" does not
      // match and falls through to ParseOptions as an unknown option.
      if (o == "--help" || o == "-h") {
        PrintCommandHelp(*c);
        return kExitOk;
      }
    }
    Step step{c, Args()};
    std::string problem = ParseOptions(c->options, options, &step.args);
    // validate runs only once the options have parsed cleanly.
    if (problem.empty() && c->validate) problem = c->validate(step.args, &chain);
    if (!problem.empty()) return Usage(c->name + ": " + problem);
    steps.push_back(std::move(step));
    // Skips the separator; a trailing "+" is refused, so a chain never ends in an empty command.
    if (i < rest.size()) {
      ++i;  // the separator
      if (i >= rest.size()) return Usage("nothing after '+'");
    }
  }

  // Relative library folders mean the folder hostcli was started in.
  std::error_code error;
  if (!lib_dir.empty()) {
    // Resolved before the -C change below, so a relative --lib-dir names a folder under the
    // starting directory, not under DIR; if absolute() fails, the relative path is kept.
    std::filesystem::path absolute = std::filesystem::absolute(lib_dir, error);
    if (!error) lib_dir = absolute.string();
  }
  if (!work_dir.empty()) {
    // Changes folder only after the whole chain has parsed; failing to change still counts as a
    // usage error, with nothing called.
    std::filesystem::current_path(work_dir, error);
    if (error) return Usage("cannot change to folder " + work_dir + ": " + error.message());
  }

  Host host(lib_dir);
  // Progress lines are drawn only on a terminal, which keeps '\r' out of piped output.
  host.show_progress = isatty(STDOUT_FILENO) == 1;
  bool all_ok = true;
  try {
    for (const Step& step : steps) {
      // A failed call only clears all_ok, so later steps still run; Unavailable, thrown for a
      // missing library or export, abandons the rest of the chain.
      if (!step.command->run(host, step.args)) all_ok = false;
      // Pushes each step's report out before the next call starts, and before the stderr message
      // in the handler below.
      std::cout.flush();
    }
  } catch (const Unavailable& e) {
    std::cout.flush();
    std::cerr << "hostcli: " << e.what() << "\n";
    return kExitUnavailable;
  }
  return all_ok ? kExitOk : kExitCallFailed;
}

}  // namespace
}  // namespace hostcli

int main(int argc, char** argv) { return hostcli::Main(argc, argv); }
