// Inside the layer only: the objects behind WinINet handles. Every handle
// has the same header (kind, time-outs, the session it belongs to) and the
// state of its kind; what a session owns stays on the session, what a
// connection owns on the connection, and requests read both when they are
// sent, so a change reaches every handle opened before or after it.
#ifndef WINAPI_WININET_OBJECT_H_
#define WINAPI_WININET_OBJECT_H_

#include <stdint.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/secret.h"
#include "winapi/wininet.h"
#include "winapi/wininet_transfer.h"

namespace winapi_internal {

enum class Kind { kSession, kConnection, kRequest, kUrl };

// Guards the option state below: handle, connection and session options.
extern std::mutex options_mutex;

// What each handle holds for itself. It starts with its parent's as they
// are when it is opened; a change reaches the handles opened after it.
struct HandleOptions {
  DWORD connect_timeout_ms = 60000;
  DWORD send_timeout_ms = 30000;
  DWORD receive_timeout_ms = 30000;
};

// What a new session starts with (set through a null handle).
HandleOptions& DefaultHandleOptions();

// Server credentials: a connection's, or the session's for connections
// that have none.
struct ConnectionOptions {
  std::string user;
  std::string password;

  ~ConnectionOptions() { base::WipeString(password); }
};

// What a session owns.
struct SessionOptions {
  std::string agent;
  DWORD access_type = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy_list;
  std::string bypass_list;
  std::string proxy_user;
  std::string proxy_password;
  ConnectionOptions server;

  ~SessionOptions() { base::WipeString(proxy_password); }
};

// A connection's server; a URL handle is a connection of its own.
struct ConnectionState {
  std::string host;
  INTERNET_PORT port = 0;
  ConnectionOptions options;
};

// The common header of every handle and the operations that differ by kind.
class InternetObject {
 public:
  InternetObject(Kind kind, std::shared_ptr<SessionOptions> session)
      : kind_(kind), session_(std::move(session)) {}
  virtual ~InternetObject() = default;
  InternetObject(const InternetObject&) = delete;
  InternetObject& operator=(const InternetObject&) = delete;

  Kind kind() const { return kind_; }
  SessionOptions& session() const { return *session_; }
  const std::shared_ptr<SessionOptions>& shared_session() const { return session_; }

  // Where server credentials set on this handle go.
  virtual ConnectionOptions& server_options() = 0;

  uintptr_t id = 0;
  HandleOptions options;  // guarded by options_mutex
  std::atomic<bool> closed{false};

 private:
  const Kind kind_;
  const std::shared_ptr<SessionOptions> session_;
};

class SessionObject : public InternetObject {
 public:
  SessionObject() : InternetObject(Kind::kSession, std::make_shared<SessionOptions>()) {}
  ConnectionOptions& server_options() override { return session().server; }
};

// A connection, and what is opened on one: requests and URL handles.
class ConnectionObject : public InternetObject {
 public:
  ConnectionObject(Kind kind, std::shared_ptr<SessionOptions> session,
                   std::shared_ptr<ConnectionState> connection)
      : InternetObject(kind, std::move(session)), connection(std::move(connection)) {}
  ConnectionOptions& server_options() override { return connection->options; }

  const std::shared_ptr<ConnectionState> connection;
};

// A request or a URL handle: something that is sent and read.
class FileObject : public ConnectionObject {
 public:
  using ConnectionObject::ConnectionObject;

  DWORD flags = 0;
  // One call at a time works on the transfer.
  std::mutex call_mutex;
  std::unique_ptr<Transfer> transfer;
};

class RequestObject : public FileObject {
 public:
  using FileObject::FileObject;

  std::string verb;
  std::string object_name;
  std::string referrer;
  std::vector<std::string> accept_types;
};

using ObjectPtr = std::shared_ptr<InternetObject>;

// The object behind `handle` if it is open and of one of the wanted kinds;
// otherwise null with the last error set. The caller holds it for the
// length of its call, and no longer.
ObjectPtr FindObject(HINTERNET handle, std::initializer_list<Kind> kinds);

// The object behind `handle` as the class of its kinds, or null.
template <typename T>
std::shared_ptr<T> Find(HINTERNET handle, std::initializer_list<Kind> kinds) {
  return std::static_pointer_cast<T>(FindObject(handle, kinds));
}

// Enters an object into the table; a child starts with its parent's
// options and goes when its parent goes. Null with ERROR_INVALID_HANDLE
// when the parent was closed meanwhile.
HINTERNET Register(const ObjectPtr& object, const InternetObject* parent);

// Closes `handle` and every handle opened on it; false when it is not open.
bool Close(HINTERNET handle);

}  // namespace winapi_internal

#endif  // WINAPI_WININET_OBJECT_H_
