// Helpers for the test programs: scratch folders, files, loopback servers
// that tests script byte by byte, and child processes (stand-in services,
// tinyproxy) that end with the test.
//
// On Windows the same helpers use Winsock and the process calls. Under wine
// the tools that tests run (zip, tinyproxy) are this machine's own programs:
// a program that is not a Windows one is started as a program of the host
// system, and arguments that name files in Windows form (X:\...) are handed
// to it in the host's form.
#ifndef TESTSUPPORT_TESTSUPPORT_H_
#define TESTSUPPORT_TESTSUPPORT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the current directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& path);
  ~ScopedChdir();

 private:
  std::string previous_;
};

std::string ReadFile(const std::string& path);  // "" when unreadable
// Text as a program wrote it in text mode (a log, a program's output), with
// the platform's line ends ("\r\n" on Windows) as "\n".
std::string UnixLineEnds(std::string text);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
// True when both paths name one existing file, however each is written.
bool SameFile(const std::string& a, const std::string& b);

// A socket: a descriptor on POSIX, a SOCKET on Windows.
using Socket = intptr_t;

// One accepted connection of a LoopbackServer.
class Connection {
 public:
  // `stopping`, when given, ends every wait for data once it is set.
  explicit Connection(Socket fd, const std::atomic<bool>* stopping = nullptr)
      : fd_(fd), stopping_(stopping) {}

  // Reads one HTTP request: the head up to the blank line, then as many body
  // bytes as its Content-Length says. Returns what was read ("" on EOF).
  std::string ReadHttpRequest();
  // Reads whatever arrives until the peer closes or `timeout_ms` passes.
  std::string ReadAll(int timeout_ms);
  bool Write(const std::string& bytes);
  // Waits until the peer closes or the server stops.
  void WaitForClose();
  Socket fd() const { return fd_; }

 private:
  // Waits until data (or the peer's close) can be read: false when the
  // server stops or `timeout_ms` (-1: no limit) passes. Waits in short
  // slices, since not every system wakes a blocked read on shutdown.
  bool WaitReadable(int timeout_ms);
  int Receive(char* buffer, int size);  // recv once readable; 0 when stopped

  Socket fd_;
  const std::atomic<bool>* stopping_;
  std::string pending_;
};

// A TCP server on 127.0.0.1 that hands each connection to `handler` on a
// thread of its own and closes the connection when the handler returns.
// Port 0 picks a free port. Destruction shuts every connection down, so a
// handler blocked in a read returns, and joins all threads.
class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackServer(Handler handler, uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listen_fd_ != kNoSocket; }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  int connections() const { return connections_.load(); }

  // Requests recorded by handlers through Record(), in arrival order.
  void Record(const std::string& request);
  std::vector<std::string> requests() const;

 private:
  void AcceptLoop();

  static constexpr Socket kNoSocket = -1;

  Handler handler_;
  Socket listen_fd_ = kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread accept_thread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<Socket> open_fds_;
  std::vector<std::string> requests_;
};

// A handler that reads one request, records it and answers `reply` verbatim.
LoopbackServer::Handler CannedReply(LoopbackServer* server, std::string reply);

// A child process started from `argv` (argv[0] looked up on PATH), asked
// to end (SIGTERM), then ended (SIGKILL) when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running();
  void Stop();

 private:
  long long pid_ = -1;         // the process id; on Windows under wine a host pid
  void* process_ = nullptr;  // Windows: the process handle, when it is a Windows one
};

// Makes the certificate authority of a PEM file one of the roots this
// system trusts while the object lives: on Linux through SSL_CERT_FILE (in
// place of the system's CA store), as for every OpenSSL program; on Windows
// in the user's "ROOT" store (under wine, of the test's own prefix).
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& pem_file);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  const void* added_ = nullptr;  // Windows: the certificate in the store
};

// A tinyproxy on 127.0.0.1 and a free port, run from a configuration of its
// own written into `dir`; with a user name it asks for basic authentication.
// It passes requests on to any port and adds a "Via" header to them.
class Tinyproxy {
 public:
  explicit Tinyproxy(const std::string& dir, const std::string& user = "",
                     const std::string& password = "");
  // True once it accepts connections.
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  uint16_t port_ = 0;
  bool ok_ = false;
  std::unique_ptr<ChildProcess> process_;
};

// A shared library loaded at run time as a host loads one (dlopen,
// LoadLibraryA), and unloaded when the object goes unless Unload() came
// first.
class Module {
 public:
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }  // why loading failed
  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }
  bool Unload();  // true when the system let it go

  // True while some part of the process holds the library at `path`.
  static bool IsLoaded(const std::string& path);

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string error_;
};

// True while this process holds the file at `path` open.
bool FileHeldOpen(const std::string& path);

// The file name of one of our shared libraries here: libName.so, Name.dll.
std::string SharedLibraryName(const std::string& name);

// The outcome of a program run to its end by RunProcess.
struct ProcessResult {
  int exit_code = -1;  // -1 when it did not start or ended by a signal
  std::string out;     // everything it wrote to stdout
  std::string err;     // and to stderr
};

// Runs `argv` (argv[0] looked up on PATH) in folder `cwd` ("" = ours) with
// stdin from /dev/null, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = "");

// Writes `files` (name, content; names may hold folders) under the folder
// `source`, then zips that folder's contents with the real zip tool
// (`zip -q -r`, plus `flags`) into `archive`. True when zip succeeded.
bool ZipFiles(const std::string& source,
              const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& archive, const std::vector<std::string>& flags = {});

// What this process holds of the resources a loaded library may take and
// fail to give back.
struct ProcessResources {
  // Thread-local storage slots still free: Windows' TLS indexes (TlsAlloc),
  // POSIX thread-specific keys (pthread_key_create). Counted by taking
  // them all and giving them back.
  long tls_slots_free = 0;
  long handles = 0;  // open handles (Windows), open descriptors (POSIX)
  long threads = 0;
  // Committed private memory: Windows' private regions (VirtualQuery),
  // POSIX's private pages (smaps_rollup).
  long long private_bytes = 0;
};
ProcessResources CurrentResources();

// A port on 127.0.0.1 that was free a moment ago.
uint16_t FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(uint16_t port, int timeout_ms = 5000);
// True when nothing listens on 127.0.0.1:port and we may bind it.
bool PortAvailable(uint16_t port);

}  // namespace testsupport

#endif  // TESTSUPPORT_TESTSUPPORT_H_
