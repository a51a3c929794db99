#include "testsupport/testsupport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/socket.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

ScopedChdir::ScopedChdir(const std::string& path) : previous_(fs::current_path().string()) {
  fs::current_path(path);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string UnixLineEnds(std::string text) {
#ifdef _WIN32
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
#endif
  return text;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// ---------------------------------------------------------------- Connection

bool Connection::WaitReadable(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (stopping_ != nullptr && stopping_->load()) return false;
    int slice = 50;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      if (left < slice) slice = static_cast<int>(left);
    }
    pollfd p{Native(fd_), POLLIN, 0};
    int ready = PollSockets(&p, 1, slice);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

int Connection::Receive(char* buffer, int size) {
  if (!WaitReadable(-1)) return 0;
  return recv(Native(fd_), buffer, size, 0);
}

std::string Connection::ReadHttpRequest() {
  std::string data;
  data.swap(pending_);
  char chunk[4096];
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    int n = Receive(chunk, sizeof chunk);
    if (n <= 0) return data;
    data.append(chunk, static_cast<size_t>(n));
  }
  size_t body_length = 0;
  std::string head = data.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = head.find("\r\ncontent-length:");
  if (at != std::string::npos) body_length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  size_t total = head_end + 4 + body_length;
  while (data.size() < total) {
    int n = Receive(chunk, sizeof chunk);
    if (n <= 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  if (data.size() > total) {
    pending_ = data.substr(total);
    data.resize(total);
  }
  return data;
}

std::string Connection::ReadAll(int timeout_ms) {
  std::string data;
  data.swap(pending_);
  char chunk[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !WaitReadable(static_cast<int>(left))) break;
    int n = recv(Native(fd_), chunk, sizeof chunk, 0);
    if (n <= 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  return data;
}

bool Connection::Write(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    size_t left = std::min<size_t>(bytes.size() - sent, 1 << 20);
    int n = send(Native(fd_), bytes.data() + sent, static_cast<int>(left), kSendFlags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void Connection::WaitForClose() {
  char chunk[4096];
  while (Receive(chunk, sizeof chunk) > 0) {
  }
}

// ------------------------------------------------------------ LoopbackServer

LoopbackServer::LoopbackServer(Handler handler, uint16_t port) : handler_(std::move(handler)) {
  Socket fd = NewTcpSocket();
  if (!IsSocket(fd)) return;
#ifndef _WIN32
  // Winsock's SO_REUSEADDR would let us bind a port that is in use.
  int one = 1;
  setsockopt(Native(fd), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (bind(Native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(Native(fd), 64) != 0 ||
      getsockname(Native(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    CloseSocket(fd);
    return;
  }
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  if (accept_thread_.joinable()) accept_thread_.join();
  if (IsSocket(listen_fd_)) CloseSocket(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Socket fd : open_fds_) shutdown(Native(fd), kShutBoth);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{Native(listen_fd_), POLLIN, 0};
    if (PollSockets(&p, 1, 50) <= 0) continue;
    Socket fd = static_cast<Socket>(accept(Native(listen_fd_), nullptr, nullptr));
    if (!IsSocket(fd)) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      CloseSocket(fd);
      break;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      Connection connection(fd, &stopping_);
      handler_(connection);
      std::lock_guard<std::mutex> inner(mutex_);
      for (auto it = open_fds_.begin(); it != open_fds_.end(); ++it) {
        if (*it == fd) {
          open_fds_.erase(it);
          break;
        }
      }
      shutdown(Native(fd), kShutWrite);
      CloseSocket(fd);
    });
  }
}

void LoopbackServer::Record(const std::string& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

LoopbackServer::Handler CannedReply(LoopbackServer* server, std::string reply) {
  return [server, reply](Connection& c) {
    server->Record(c.ReadHttpRequest());
    c.Write(reply);
  };
}

// ----------------------------------------------------------------- Tinyproxy

Tinyproxy::Tinyproxy(const std::string& dir, const std::string& user,
                     const std::string& password) {
  port_ = FreePort();
  std::string config = dir + "/tinyproxy.conf";
  std::string text = "Port " + std::to_string(port_) +
                     "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                     "Allow 127.0.0.1\nLogLevel Critical\n";
  if (!user.empty()) text += "BasicAuth " + user + " " + password + "\n";
  WriteFile(config, text);
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", config});
  ok_ = process_->running() && WaitForPort(port_);
}

// --------------------------------------------------------------------- ports

uint16_t FreePort() {
  Socket fd = NewTcpSocket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (bind(Native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(Native(fd), reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  CloseSocket(fd);
  return port;
}

static bool Connects(uint16_t port) {
  Socket fd = NewTcpSocket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = connect(Native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  CloseSocket(fd);
  return ok;
}

bool WaitForPort(uint16_t port, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (Connects(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Connects(port);
}

bool PortAvailable(uint16_t port) {
  Socket fd = NewTcpSocket();
#ifndef _WIN32
  // Winsock's SO_REUSEADDR would let us bind a port that is in use.
  int one = 1;
  setsockopt(Native(fd), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = bind(Native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  CloseSocket(fd);
  return ok;
}

bool ZipFiles(const std::string& source,
              const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& archive, const std::vector<std::string>& flags) {
  for (const auto& [name, content] : files) {
    fs::create_directories(fs::path(source + "/" + name).parent_path());
    WriteFile(source + "/" + name, content);
  }
  std::vector<std::string> argv = {"zip", "-q", "-r"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.push_back(archive);
  argv.push_back(".");
  return RunProcess(argv, source).exit_code == 0;
}

}  // namespace testsupport
