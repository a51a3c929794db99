// testsupport on Windows: scratch folders, Winsock and child processes.
//
// Under wine the tools that the tests run (zip, tinyproxy) are programs of
// the host system, which CreateProcess cannot wait for or end. wine's ntdll
// offers __wine_unix_spawnvp for them; a small shell wrapper gives them their
// folder, their output files and a process id that `kill` can reach.
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testsupport/socket.h"
#include "testsupport/testsupport.h"

namespace testsupport {

namespace {

// ------------------------------------------------------------ host programs

using UnixSpawnFn = long(__cdecl*)(char* const argv[], int wait);
using UnixFileNameFn = char*(__cdecl*)(const wchar_t* dos_name);

UnixSpawnFn UnixSpawn() {
  static UnixSpawnFn spawn = reinterpret_cast<UnixSpawnFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
  return spawn;
}

// The host's name of a Windows path; the path itself when there is none.
std::string HostPath(const std::string& path) {
  static UnixFileNameFn convert = reinterpret_cast<UnixFileNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return path;
  std::wstring wide(path.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  if (n <= 0) return path;
  char* unix_name = convert(wide.c_str());
  if (unix_name == nullptr) return path;
  std::string result = unix_name;
  HeapFree(GetProcessHeap(), 0, unix_name);
  return result;
}

bool IsWindowsPath(const std::string& arg) {
  return arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
         (arg[2] == '\\' || arg[2] == '/');
}

// True when argv[0] is no Windows program (none found, or a file that does
// not start as one does) but wine can start programs of the host.
bool IsHostProgram(const std::string& program) {
  if (UnixSpawn() == nullptr) return false;
  char found[MAX_PATH];
  if (SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, found, nullptr) == 0) return true;
  return ReadFile(found).compare(0, 2, "MZ") != 0;
}

// Runs `script` under the host's /bin/sh with `args` as $0, $1, ...; file
// arguments in Windows form are converted.
long RunHostShell(const std::string& script, const std::vector<std::string>& args, bool wait) {
  std::vector<std::string> owned = {"/bin/sh", "-c", script};
  for (const auto& a : args) owned.push_back(IsWindowsPath(a) ? HostPath(a) : a);
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return UnixSpawn()(argv.data(), wait ? 1 : 0);
}

// The process's current folder: a host program starts in the folder the
// wine process started in, not in the one it has moved to since.
std::string CurrentFolder() {
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string(".");
}

std::string TempFileName() {
  char folder[MAX_PATH], name[MAX_PATH];
  if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "hlt", 0, name) == 0) {
    throw std::runtime_error("no temporary file");
  }
  return name;
}

// ---------------------------------------------------------- Windows programs

// One argument quoted as the C runtime's parser reads it back.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) line += (line.empty() ? "" : " ") + Quote(a);
  return line;
}

void ReadPipe(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD n;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  char base[MAX_PATH];
  if (GetTempPathA(MAX_PATH, base) == 0) throw std::runtime_error("no temporary folder");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = std::string(base) + "hl-test-" + std::to_string(GetCurrentProcessId()) +
                       "-" + std::to_string(counter++);
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

bool SameFile(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION first, second;
  return identity(a, &first) && identity(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

Socket NewTcpSocket() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(s);
}

// -------------------------------------------------------------------- Module

Module::Module(const std::string& path)
    : handle_(reinterpret_cast<void*>(LoadLibraryA(path.c_str()))) {
  if (handle_ == nullptr) error_ = "LoadLibraryA failed with " + std::to_string(GetLastError());
}

Module::~Module() { Unload(); }

bool Module::Unload() {
  if (handle_ == nullptr) return false;
  HMODULE module = static_cast<HMODULE>(handle_);
  handle_ = nullptr;
  return FreeLibrary(module) != 0;
}

bool Module::IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string SharedLibraryName(const std::string& name) { return name + ".dll"; }

bool FileHeldOpen(const std::string& path) {
  // Nobody else opens our scratch files: a refused exclusive opening means
  // this process holds the file.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// -------------------------------------------------------------- ChildProcess

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  if (IsHostProgram(argv[0])) {
    std::string pid_file = TempFileName();
    std::vector<std::string> args = {"sh", pid_file, CurrentFolder()};
    args.insert(args.end(), argv.begin(), argv.end());
    if (RunHostShell("echo $$ > \"$1\"; cd \"$2\" || exit 127; shift 2; exec \"$@\"", args,
                     false) != 0) {
      return;
    }
    for (int i = 0; i < 250 && pid_ <= 0; ++i) {
      std::string text = ReadFile(pid_file);
      if (!text.empty() && text.back() == '\n') pid_ = std::atoll(text.c_str());
      if (pid_ <= 0) Sleep(20);
    }
    DeleteFileA(pid_file.c_str());
    return;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string line = CommandLine(argv);
  if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
  }
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::running() {
  if (process_ != nullptr) return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  if (pid_ <= 0) return false;
  if (RunHostShell("kill -0 \"$1\" 2>/dev/null", {"sh", std::to_string(pid_)}, true) == 0) {
    return true;
  }
  pid_ = -1;
  return false;
}

void ChildProcess::Stop() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
    process_ = nullptr;
    pid_ = -1;
    return;
  }
  if (pid_ <= 0) return;
  std::string pid = std::to_string(pid_);
  RunHostShell("kill -TERM \"$1\" 2>/dev/null", {"sh", pid}, true);
  for (int i = 0; i < 100 && running(); ++i) Sleep(20);
  if (pid_ > 0) RunHostShell("kill -KILL \"$1\" 2>/dev/null", {"sh", pid}, true);
  pid_ = -1;
}

// ---------------------------------------------------------------- RunProcess

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  ProcessResult result;
  if (argv.empty()) return result;
  if (IsHostProgram(argv[0])) {
    TempDir outputs;
    std::string out = outputs.File("out"), err = outputs.File("err");
    std::vector<std::string> args = {"sh", cwd.empty() ? CurrentFolder() : cwd, out, err};
    args.insert(args.end(), argv.begin(), argv.end());
    long status = RunHostShell(
        "cd \"$1\" || exit 127; out=$2; err=$3; shift 3; exec \"$@\" <\"/dev/null\" >\"$out\" 2>\"$err\"",
        args, true);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    result.exit_code = status >= 0 && status < 256 ? static_cast<int>(status) : -1;
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return result;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  std::string line = CommandLine(argv);
  bool started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  if (started) {
    std::thread err_reader(ReadPipe, err_read, &result.err);
    ReadPipe(out_read, &result.out);
    err_reader.join();
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code;
    if (GetExitCodeProcess(info.hProcess, &code)) result.exit_code = static_cast<int>(code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

// ------------------------------------------------------------ resources

namespace {

long FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  for (DWORD index : taken) TlsFree(index);
  return static_cast<long>(taken.size());
}

// The system's handle list (SystemHandleInformation), counted for this
// process: wine's GetProcessHandleCount reports 0.
long HandlesInSystemList() {
  struct Entry {
    ULONG process_id;
    BYTE object_type;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  struct List {
    ULONG count;
    Entry entries[1];
  };
  using QueryFn = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
  static QueryFn query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  const int kSystemHandleInformation = 16;
  const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
  if (query == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  LONG status;
  ULONG needed = 0;
  while ((status = query(kSystemHandleInformation, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &needed)) == kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return -1;
  const List* list = reinterpret_cast<const List*>(buffer.data());
  long mine = 0;
  for (ULONG i = 0; i < list->count; ++i) {
    if (list->entries[i].process_id == GetCurrentProcessId()) ++mine;
  }
  return mine;
}

long Handles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  return HandlesInSystemList();
}

long Threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  long count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Committed private regions of the address space: wine's
// GetProcessMemoryInfo reports no private bytes.
long long PrivateBytes() {
  long long total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* address = nullptr;
       VirtualQuery(address, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return total;
}

}  // namespace

ProcessResources CurrentResources() {
  ProcessResources r;
  r.tls_slots_free = FreeTlsSlots();
  r.handles = Handles();
  r.threads = Threads();
  r.private_bytes = PrivateBytes();
  return r;
}

// --------------------------------------------------------------- TrustedRoot

TrustedRoot::TrustedRoot(const std::string& pem_file) {
  std::string pem = ReadFile(pem_file);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr)) {
    return;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                            nullptr)) {
    return;
  }
  // The user's own root store in the registry: wine's "ROOT" system store
  // takes no additions of its own, but shows this one's.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_A, 0, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER, "Root");
  if (store == nullptr) return;
  PCCERT_CONTEXT added = nullptr;
  ok_ = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_REPLACE_EXISTING, &added);
  added_ = added;
  CertCloseStore(store, 0);
}

TrustedRoot::~TrustedRoot() {
  // Deleting frees the context too.
  if (added_ != nullptr) CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));
}

}  // namespace testsupport
