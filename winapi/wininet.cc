// The WinINet subset: sessions, connections, HTTP requests and URL handles.
// The handles and their state are in wininet_object.*, the options in
// wininet_options.cc, the URL, proxy and header rules in wininet_http.*.
#include "winapi/wininet.h"

#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winapi/kernel.h"
#include "winapi/wininet_http.h"
#include "winapi/wininet_object.h"
#include "winapi/wininet_transfer.h"

namespace {

using winapi_internal::Close;
using winapi_internal::ConnectionObject;
using winapi_internal::ConnectionOptions;
using winapi_internal::ConnectionState;
using winapi_internal::FileObject;
using winapi_internal::Find;
using winapi_internal::FindObject;
using winapi_internal::HeaderLines;
using winapi_internal::Kind;
using winapi_internal::ObjectPtr;
using winapi_internal::options_mutex;
using winapi_internal::ParsedUrl;
using winapi_internal::ParseUrl;
using winapi_internal::ProxyFor;
using winapi_internal::QueryValue;
using winapi_internal::Register;
using winapi_internal::RequestObject;
using winapi_internal::RequestUrl;
using winapi_internal::SessionObject;
using winapi_internal::SessionOptions;
using winapi_internal::Transfer;
using winapi_internal::TransferSettings;

// The mutex guards the handler and its user pointer as a pair, so they are always read and written
// together.
std::mutex dialog_mutex;
InternetErrorDlgHandler dialog_handler = nullptr;
LPVOID dialog_user = nullptr;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Settings shared by requests and URL handles, read as they are sent: the
// handle's time-outs, its connection's and its session's state.
DWORD CommonSettings(const FileObject& object, const std::string& url,
                     TransferSettings* settings) {
  // The URL is parsed before the lock is taken. A malformed URL or a scheme other than http or
  // https returns its error before any state is read.
  ParsedUrl parsed;
  DWORD error = ParseUrl(url.c_str(), &parsed);
  if (error != 0) return error;
  const SessionOptions& session = object.session();
  // The session and connection values below are copied under the lock that guards the shared
  // options, so one send sees a consistent set.
  std::lock_guard<std::mutex> lock(options_mutex);
  // Checked under the same lock, so a handle that was closed meanwhile fails with
  // ERROR_INVALID_HANDLE.
  if (object.closed) return ERROR_INVALID_HANDLE;
  settings->url = url;
  settings->user_agent = session.agent;
  // For example, an access type of PROXY with list "http=p:8080" and an https URL gives an empty
  // string, meaning no proxy for it.
  settings->proxy = ProxyFor(session.access_type, session.proxy_list, session.bypass_list,
                             parsed.scheme, parsed.host);
  settings->connect_timeout_ms = object.options.connect_timeout_ms;
  settings->send_timeout_ms = object.options.send_timeout_ms;
  settings->receive_timeout_ms = object.options.receive_timeout_ms;
  settings->proxy_user = session.proxy_user;
  settings->proxy_password = session.proxy_password;
  // A connection's own credentials win when it has a user name. Otherwise the session's default
  // server credentials are used.
  const ConnectionOptions& server =
      object.connection->options.user.empty() ? session.server : object.connection->options;
  settings->server_user = server.user;
  settings->server_password = server.password;
  settings->follow_redirects = (object.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  return 0;
}

}  // namespace

extern "C" {

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass,
                               DWORD /*flags*/) {
  bool known = access_type == INTERNET_OPEN_TYPE_PRECONFIG ||
               access_type == INTERNET_OPEN_TYPE_DIRECT || access_type == INTERNET_OPEN_TYPE_PROXY ||
               access_type == INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
  // Any other access type is refused, and PROXY needs a non-empty proxy list.
  if (!known || (access_type == INTERNET_OPEN_TYPE_PROXY && (proxy == nullptr || *proxy == '\0'))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_shared<SessionObject>();
  SessionOptions& state = session->session();
  state.agent = agent ? agent : "";
  state.access_type = access_type;
  // The lists are kept only for PROXY. Other access types leave them empty, and ProxyFor does not
  // read them.
  if (access_type == INTERNET_OPEN_TYPE_PROXY) {
    state.proxy_list = proxy;
    state.bypass_list = proxy_bypass ? proxy_bypass : "";
  }
  // A session has no parent handle.
  return Register(session, nullptr);
}

HINTERNET WINAPI InternetConnectA(HINTERNET session, LPCSTR server_name, INTERNET_PORT server_port,
                                  LPCSTR user_name, LPCSTR password, DWORD service, DWORD /*flags*/,
                                  DWORD_PTR /*context*/) {
  // Only a session handle is accepted here.
  ObjectPtr parent = FindObject(session, {Kind::kSession});
  if (parent == nullptr) return nullptr;
  // Only HTTP is offered.
  if (server_name == nullptr || *server_name == '\0' || service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ConnectionState>();
  state->host = server_name;
  state->port = server_port;
  // An empty user name leaves options.user empty, so CommonSettings falls back to the session's
  // server credentials.
  if (user_name != nullptr && *user_name != '\0') {
    state->options.user = user_name;
    state->options.password = password ? password : "";
  }
  auto connection = std::make_shared<ConnectionObject>(Kind::kConnection,
                                                       parent->shared_session(), std::move(state));
  // Registered under the session, so closing the session also closes this connection.
  return Register(connection, parent.get());
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object_name,
                                  LPCSTR /*version*/, LPCSTR referrer, LPCSTR* accept_types,
                                  DWORD flags, DWORD_PTR /*context*/) {
  auto parent = Find<ConnectionObject>(connection, {Kind::kConnection});
  if (parent == nullptr) return nullptr;
  // The request shares its connection's state object. Credentials set on the connection later
  // still reach it when it is sent.
  auto request = std::make_shared<RequestObject>(Kind::kRequest, parent->shared_session(),
                                                 parent->connection);
  // An empty or null verb becomes GET, and a null object name becomes "/".
  request->verb = verb && *verb ? verb : "GET";
  request->object_name = object_name ? object_name : "/";
  request->referrer = referrer ? referrer : "";
  // accept_types is a null-terminated array, and a null array means no Accept header.
  for (LPCSTR* type = accept_types; type != nullptr && *type != nullptr; ++type) {
    request->accept_types.push_back(*type);
  }
  request->flags = flags;
  return Register(request, parent.get());
}

BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length,
                             LPVOID optional, DWORD optional_length) {
  // call_mutex serializes send, read and query calls on the same request.
  auto object = Find<RequestObject>(request, {Kind::kRequest});
  if (object == nullptr) return FALSE;
  std::lock_guard<std::mutex> call(object->call_mutex);
  TransferSettings settings;
  DWORD error = CommonSettings(
      *object,
      RequestUrl(object->connection->host, object->connection->port, object->flags,
                 object->object_name),
      &settings);
  if (error != 0) return Fail(error);
  settings.verb = object->verb;
  if (!object->accept_types.empty()) {
    std::string accept = "Accept: ";
    for (size_t i = 0; i < object->accept_types.size(); ++i) {
      if (i > 0) accept += ", ";
      accept += object->accept_types[i];
    }
    settings.headers.push_back(accept);
  }
  if (!object->referrer.empty()) settings.headers.push_back("Referer: " + object->referrer);
  // The caller's header lines come after the generated Accept and Referer lines.
  for (std::string& line : HeaderLines(headers, headers_length)) {
    settings.headers.push_back(std::move(line));
  }
  // The body is copied, so the caller's buffer need not outlive the call.
  if (optional != nullptr && optional_length > 0) {
    settings.body.assign(static_cast<const char*>(optional), optional_length);
  }
  // A request may be sent again; the earlier exchange is dropped.
  object->transfer = std::make_unique<Transfer>(&object->closed);
  // Start is handed a pointer to the handle's closed flag, which is what lets a close reach a
  // transfer in progress.
  error = object->transfer->Start(settings);
  if (error != 0) return Fail(error);
  return TRUE;
}

HINTERNET WINAPI InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers,
                                  DWORD headers_length, DWORD flags, DWORD_PTR /*context*/) {
  ObjectPtr parent = FindObject(session, {Kind::kSession});
  if (parent == nullptr) return nullptr;
  if (url == nullptr) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  // A URL handle gets a fresh connection state with no credentials, so its server credentials come
  // from the session.
  auto object = std::make_shared<FileObject>(Kind::kUrl, parent->shared_session(),
                                             std::make_shared<ConnectionState>());
  object->flags = flags;
  // Entered first, so that closing the session cancels the open.
  HINTERNET handle = Register(object, parent.get());
  // If registration fails, nothing is sent.
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> call(object->call_mutex);
  TransferSettings settings;
  DWORD error = CommonSettings(*object, url, &settings);
  if (error == 0) {
    // Only the caller's header lines are sent; there are no Accept or Referer lines here.
    settings.headers = HeaderLines(headers, headers_length);
    object->transfer = std::make_unique<Transfer>(&object->closed);
    error = object->transfer->Start(settings);
  }
  if (error != 0) {
    // The handle is already registered, so on failure it is closed again, and the caller only gets
    // null and the error.
    Close(handle);
    SetLastError(error);
    return nullptr;
  }
  return handle;
}

BOOL WINAPI InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytes_to_read,
                             LPDWORD bytes_read) {
  // Both request and URL handles are FileObjects, which is what the static_cast below relies on.
  ObjectPtr found = FindObject(file, {Kind::kRequest, Kind::kUrl});
  if (found == nullptr) return FALSE;
  auto* object = static_cast<FileObject*>(found.get());
  // A null bytes_read is always refused. A null buffer is allowed only for a read of zero bytes.
  if (bytes_read == nullptr || (buffer == nullptr && bytes_to_read > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard<std::mutex> call(object->call_mutex);
  // No transfer means the request was never sent.
  if (object->transfer == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD error = object->transfer->Read(buffer, bytes_to_read, bytes_read);
  if (error != 0) return Fail(error);
  return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET handle) {
  // Close fails for a handle that is not in the table.
  if (!Close(handle)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL WINAPI HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer,
                           LPDWORD buffer_length, LPDWORD index) {
  auto object = Find<FileObject>(request, {Kind::kRequest, Kind::kUrl});
  if (object == nullptr) return FALSE;
  if (buffer_length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The low 16 bits pick the level, and the high bits are modifiers.
  DWORD level = info_level & HTTP_QUERY_HEADER_MASK;
  DWORD modifiers = info_level & ~HTTP_QUERY_HEADER_MASK;
  // Only NUMBER and COALESCE are accepted. REQUEST_HEADERS or SYSTEMTIME makes the query fail with
  // ERROR_HTTP_INVALID_QUERY_REQUEST.
  if (modifiers & ~(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_COALESCE)) {
    return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  }
  // For HTTP_QUERY_CUSTOM the buffer carries the header name on input.
  if (level == HTTP_QUERY_CUSTOM && buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> call(object->call_mutex);
  // The query needs a response whose headers have arrived.
  if (object->transfer == nullptr || !object->transfer->headers_in()) {
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  }
  std::string custom_name;
  if (level == HTTP_QUERY_CUSTOM) {
    // The name runs to the first NUL or to *buffer_length bytes. "X-Id" followed by NUL in a
    // 64-byte buffer gives "X-Id".
    custom_name.assign(static_cast<const char*>(buffer), strnlen(static_cast<const char*>(buffer), *buffer_length));
  }
  std::string value;
  // On success QueryValue also advances *index, when one is given.
  DWORD error = QueryValue(object->transfer->header_lines(), level, custom_name.c_str(), index, &value);
  if (error != 0) return Fail(error);

  if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
    char* end = nullptr;
    // The value is read as decimal: "200" gives 200. Text with no leading digits, such as "abc",
    // fails.
    unsigned long number = strtoul(value.c_str(), &end, 10);
    if (value.empty() || end == value.c_str()) return Fail(ERROR_HTTP_INVALID_HEADER);
    // A null or short buffer fails and reports the 4 bytes needed.
    if (buffer == nullptr || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // The parsed number is truncated to 32 bits.
    DWORD out = static_cast<DWORD>(number);
    memcpy(buffer, &out, sizeof out);
    *buffer_length = sizeof out;
    return TRUE;
  }
  // Text: the needed size counts the terminator, the delivered length not.
  if (buffer == nullptr || *buffer_length <= value.size()) {
    *buffer_length = static_cast<DWORD>(value.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Example: for value "OK" with *buffer_length 3, the buffer gets 'O', 'K', NUL and
  // *buffer_length becomes 2. With *buffer_length 2 the call fails and asks for 3.
  memcpy(buffer, value.data(), value.size());
  static_cast<char*>(buffer)[value.size()] = '\0';
  *buffer_length = static_cast<DWORD>(value.size());
  return TRUE;
}

DWORD WINAPI InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags,
                              LPVOID* data) {
  // A null request is allowed. A non-null request must name a live request or URL handle.
  if (request != nullptr && FindObject(request, {Kind::kRequest, Kind::kUrl}) == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  InternetErrorDlgHandler handler;
  LPVOID user;
  {
    std::lock_guard<std::mutex> lock(dialog_mutex);
    handler = dialog_handler;
    user = dialog_user;
  }
  if (handler == nullptr) return ERROR_CANCELLED;
  return handler(owner, request, error, flags, data, user);
}

// Passing a null handler removes it, and InternetErrorDlg then answers ERROR_CANCELLED.
void WINAPI SetInternetErrorDlgHandler(InternetErrorDlgHandler handler, LPVOID user) {
  std::lock_guard<std::mutex> lock(dialog_mutex);
  dialog_handler = handler;
  dialog_user = user;
}

}  // extern "C"
