// WinINet handles: sessions, connections, requests and URL handles in one
// checked table. Handles are numbers from a counter, so a closed handle never
// names another object; closing a handle closes every handle opened on it.
#include "winapi/wininet.h"

#include <curl/curl.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/string_util.h"
#include "winapi/kernel.h"
#include "winapi/wininet_transfer.h"

namespace {

using winapi_internal::Transfer;
using winapi_internal::TransferSettings;
using base::Trim;
using base::WipeString;

enum class Kind { kSession, kConnection, kRequest, kUrl };

// Time-outs belong to each handle: it starts with its parent's as they are
// when it is opened, and a change reaches the handles opened after it.
struct Timeouts {
  DWORD connect_ms = 60000;
  DWORD send_ms = 30000;
  DWORD receive_ms = 30000;
};

// A user name and password; the password is wiped when it goes.
struct Credentials {
  std::string user;
  std::string password;

  ~Credentials() { WipeString(password); }
};

// What a session owns. Its connections and requests read it when they send,
// so a change reaches every handle of the session, opened before or after.
struct SessionState {
  std::string agent;
  DWORD access_type = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy_list;
  std::string bypass_list;
  Credentials proxy;   // guarded by table_mutex
  Credentials server;  // for connections that have none; guarded by table_mutex
};

// What a connection owns, read by its requests when they send. A URL handle
// is a connection of its own.
struct ConnectionState {
  std::string host;
  INTERNET_PORT port = 0;
  Credentials credentials;  // guarded by table_mutex
};

struct InternetObject {
  Kind kind;
  uintptr_t id = 0;
  uintptr_t parent_id = 0;
  Timeouts timeouts;  // guarded by table_mutex
  std::atomic<bool> closed{false};
  std::shared_ptr<SessionState> session;
  std::shared_ptr<ConnectionState> connection;  // null for a session

  // Request.
  std::string verb;
  std::string object_name;
  std::string referrer;
  std::vector<std::string> accept_types;
  DWORD flags = 0;

  // Request and URL: one call at a time works on the transfer.
  std::mutex call_mutex;
  std::unique_ptr<Transfer> transfer;

  explicit InternetObject(Kind k) : kind(k) {}
};

using ObjectPtr = std::shared_ptr<InternetObject>;

std::mutex table_mutex;
std::map<uintptr_t, ObjectPtr> table;
uintptr_t next_id = 0xCC0004;
Timeouts default_timeouts;  // what a new session starts with

std::mutex dialog_mutex;
InternetErrorDlgHandler dialog_handler = nullptr;
LPVOID dialog_user = nullptr;

// Counts the handles ever removed from the table. A thread's last lookup
// stays valid as long as no handle has been removed since, which spares
// the table lock on each of the many small reads of a download.
std::atomic<uint64_t> removals{0};

struct LookupCache {
  uintptr_t id = 0;
  uint64_t removals = 0;
  ObjectPtr object;
};
thread_local LookupCache last_lookup;

uintptr_t IdOf(HINTERNET handle) { return reinterpret_cast<uintptr_t>(handle); }

// The object behind `handle` if it is open and of one of the wanted kinds;
// otherwise null with the last error set.
const ObjectPtr& Find(HINTERNET handle, std::initializer_list<Kind> kinds) {
  static const ObjectPtr kNone;
  LookupCache& cache = last_lookup;
  uint64_t removed = removals.load(std::memory_order_acquire);
  if (cache.object == nullptr || cache.id != IdOf(handle) || cache.removals != removed) {
    ObjectPtr found;
    {
      std::lock_guard<std::mutex> lock(table_mutex);
      removed = removals.load(std::memory_order_acquire);
      auto it = table.find(IdOf(handle));
      if (it != table.end()) found = it->second;
    }
    if (found == nullptr) {
      cache.object.reset();  // lets go of a closed handle's object
      SetLastError(ERROR_INVALID_HANDLE);
      return kNone;
    }
    cache.id = IdOf(handle);
    cache.removals = removed;
    cache.object = std::move(found);
  }
  for (Kind kind : kinds) {
    if (cache.object->kind == kind) return cache.object;
  }
  SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  return kNone;
}

// Enters a child into the table; it shares its parent's session and starts
// with its parent's time-outs. Null with ERROR_INVALID_HANDLE when the
// parent was closed meanwhile.
HINTERNET Register(const ObjectPtr& child, const ObjectPtr& parent) {
  std::lock_guard<std::mutex> lock(table_mutex);
  if (parent != nullptr) {
    if (table.find(parent->id) == table.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    child->parent_id = parent->id;
    child->session = parent->session;
  }
  child->timeouts = parent != nullptr ? parent->timeouts : default_timeouts;
  child->id = next_id;
  next_id += 4;
  table.emplace(child->id, child);
  return reinterpret_cast<HINTERNET>(child->id);
}

void Unregister(uintptr_t id) {
  ObjectPtr gone;
  std::lock_guard<std::mutex> lock(table_mutex);
  auto it = table.find(id);
  if (it == table.end()) return;
  gone = std::move(it->second);
  table.erase(it);
  removals.fetch_add(1, std::memory_order_release);
}

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  for (char c : list) {
    if (c == ';' || c == ' ' || c == '\t' || c == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Shell-style match with '*' only, case-insensitive.
bool WildcardMatch(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') {
    for (const char* t = text;; ++t) {
      if (WildcardMatch(pattern + 1, t)) return true;
      if (*t == '\0') return false;
    }
  }
  if (*text == '\0') return false;
  if (tolower(static_cast<unsigned char>(*pattern)) != tolower(static_cast<unsigned char>(*text))) {
    return false;
  }
  return WildcardMatch(pattern + 1, text + 1);
}

bool Bypassed(const std::string& bypass_list, const std::string& host) {
  for (const std::string& entry : SplitList(bypass_list)) {
    if (entry == "<local>") {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
    } else if (WildcardMatch(entry.c_str(), host.c_str())) {
      return true;
    }
  }
  return false;
}

// The proxy for a URL of `scheme` on `host` as the session's access type
// says: unset for the environment's variables, empty for none.
std::optional<std::string> ProxyFor(const SessionState& session, const std::string& scheme,
                                    const std::string& host) {
  if (session.access_type == INTERNET_OPEN_TYPE_DIRECT) return std::string();
  if (session.access_type != INTERNET_OPEN_TYPE_PROXY) return std::nullopt;
  if (Bypassed(session.bypass_list, host)) return std::string();
  // "host:port" serves every scheme; "http=host:port" only its own.
  std::string chosen;
  for (const std::string& entry : SplitList(session.proxy_list)) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (chosen.empty()) chosen = entry;
    } else if (ToLower(entry.substr(0, equals)) == scheme) {
      chosen = entry.substr(equals + 1);
      break;
    }
  }
  if (chosen.empty()) return std::string();
  if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
  return chosen;
}

std::vector<std::string> HeaderLines(LPCSTR headers, DWORD length) {
  std::vector<std::string> lines;
  if (headers == nullptr) return lines;
  size_t size = length == static_cast<DWORD>(-1) ? strlen(headers) : strnlen(headers, length);
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    char c = headers[i];
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct ParsedUrl {
  std::string scheme;
  std::string host;
};

// 0 and the URL's scheme and host, or a WinINet error number.
DWORD ParseUrl(const char* url, ParsedUrl* parsed) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD error = 0;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(handle, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    error = ERROR_INTERNET_INVALID_URL;
  } else {
    parsed->scheme = ToLower(scheme);
    parsed->host = host;
    if (parsed->host.size() > 2 && parsed->host.front() == '[') {
      parsed->host = parsed->host.substr(1, parsed->host.size() - 2);
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") {
      error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(handle);
  return error;
}

// Settings shared by requests and URL handles, read as they are sent: the
// handle's time-outs, its connection's and its session's state.
DWORD CommonSettings(const InternetObject& object, const std::string& url,
                     TransferSettings* settings) {
  ParsedUrl parsed;
  DWORD error = ParseUrl(url.c_str(), &parsed);
  if (error != 0) return error;
  const SessionState& session = *object.session;
  std::lock_guard<std::mutex> lock(table_mutex);
  if (object.closed) return ERROR_INVALID_HANDLE;
  settings->url = url;
  settings->user_agent = session.agent;
  settings->proxy = ProxyFor(session, parsed.scheme, parsed.host);
  settings->connect_timeout_ms = object.timeouts.connect_ms;
  settings->send_timeout_ms = object.timeouts.send_ms;
  settings->receive_timeout_ms = object.timeouts.receive_ms;
  settings->proxy_user = session.proxy.user;
  settings->proxy_password = session.proxy.password;
  const Credentials& server =
      object.connection->credentials.user.empty() ? session.server : object.connection->credentials;
  settings->server_user = server.user;
  settings->server_password = server.password;
  settings->follow_redirects = (object.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  return 0;
}

// A request carries its connection's server and port.
std::string RequestUrl(const InternetObject& request) {
  bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = request.connection->port;
  if (port == INTERNET_INVALID_PORT_NUMBER) {
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  }
  std::string host = request.connection->host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string path = request.object_name;
  if (path.empty() || path[0] != '/') path = "/" + path;
  return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

// Header names of the query levels offered.
const char* HeaderNameOf(DWORD level) {
  switch (level) {
    case HTTP_QUERY_CONTENT_TYPE: return "Content-Type";
    case HTTP_QUERY_CONTENT_LENGTH: return "Content-Length";
    case HTTP_QUERY_DATE: return "Date";
    case HTTP_QUERY_LAST_MODIFIED: return "Last-Modified";
    case HTTP_QUERY_CONNECTION: return "Connection";
    case HTTP_QUERY_CONTENT_ENCODING: return "Content-Encoding";
    case HTTP_QUERY_LOCATION: return "Location";
    case HTTP_QUERY_SERVER: return "Server";
    case HTTP_QUERY_WWW_AUTHENTICATE: return "WWW-Authenticate";
    case HTTP_QUERY_PROXY_AUTHENTICATE: return "Proxy-Authenticate";
    case HTTP_QUERY_SET_COOKIE: return "Set-Cookie";
    case HTTP_QUERY_ETAG: return "ETag";
    case HTTP_QUERY_TRANSFER_ENCODING: return "Transfer-Encoding";
    case HTTP_QUERY_VIA: return "Via";
    default: return nullptr;
  }
}

// The value a query level asks for, or a WinINet error number.
DWORD QueryValue(const std::vector<std::string>& lines, DWORD level, const char* custom_name,
                 LPDWORD index, std::string* value) {
  const std::string& status = lines.front();
  size_t first_space = status.find(' ');
  switch (level) {
    case HTTP_QUERY_VERSION:
      *value = status.substr(0, first_space);
      return 0;
    case HTTP_QUERY_STATUS_CODE:
    case HTTP_QUERY_STATUS_TEXT: {
      if (first_space == std::string::npos) return ERROR_HTTP_HEADER_NOT_FOUND;
      size_t second_space = status.find(' ', first_space + 1);
      if (level == HTTP_QUERY_STATUS_CODE) {
        *value = status.substr(first_space + 1, second_space - first_space - 1);
      } else {
        *value = second_space == std::string::npos ? "" : status.substr(second_space + 1);
      }
      return 0;
    }
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
      bool crlf = level == HTTP_QUERY_RAW_HEADERS_CRLF;
      value->clear();
      for (const std::string& line : lines) {
        *value += line;
        if (crlf) {
          *value += "\r\n";
        } else {
          value->push_back('\0');
        }
      }
      if (crlf) *value += "\r\n";
      return 0;
    }
    default:
      break;
  }
  std::string name = level == HTTP_QUERY_CUSTOM ? custom_name : (HeaderNameOf(level) ? HeaderNameOf(level) : "");
  if (name.empty()) return ERROR_HTTP_INVALID_QUERY_REQUEST;
  DWORD wanted = index != nullptr ? *index : 0;
  DWORD seen = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon != name.size() || strncasecmp(lines[i].c_str(), name.c_str(), colon) != 0) continue;
    if (seen++ < wanted) continue;
    *value = Trim(lines[i].substr(colon + 1), " \t");
    if (index != nullptr) ++*index;
    return 0;
  }
  return ERROR_HTTP_HEADER_NOT_FOUND;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Who owns what an option sets: the handle itself (time-outs, passed on to
// handles opened on it later), its connection (server credentials; on a
// session handle, the session's for connections that have none) or its
// session (proxy credentials, read by every request when it is sent).
enum class Scope { kHandle, kConnection, kSession };

struct OptionRow {
  DWORD id;
  Scope scope;
  DWORD Timeouts::*time_out;       // a number option: the time-out it sets
  std::string Credentials::*text;  // a text option: the field it sets
};

const OptionRow kOptions[] = {
    {INTERNET_OPTION_CONNECT_TIMEOUT, Scope::kHandle, &Timeouts::connect_ms, nullptr},
    {INTERNET_OPTION_SEND_TIMEOUT, Scope::kHandle, &Timeouts::send_ms, nullptr},
    {INTERNET_OPTION_RECEIVE_TIMEOUT, Scope::kHandle, &Timeouts::receive_ms, nullptr},
    {INTERNET_OPTION_USERNAME, Scope::kConnection, nullptr, &Credentials::user},
    {INTERNET_OPTION_PASSWORD, Scope::kConnection, nullptr, &Credentials::password},
    {INTERNET_OPTION_PROXY_USERNAME, Scope::kSession, nullptr, &Credentials::user},
    {INTERNET_OPTION_PROXY_PASSWORD, Scope::kSession, nullptr, &Credentials::password},
};

const OptionRow* FindOption(DWORD id) {
  for (const OptionRow& row : kOptions) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

extern "C" {

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass,
                               DWORD /*flags*/) {
  bool known = access_type == INTERNET_OPEN_TYPE_PRECONFIG ||
               access_type == INTERNET_OPEN_TYPE_DIRECT || access_type == INTERNET_OPEN_TYPE_PROXY ||
               access_type == INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
  if (!known || (access_type == INTERNET_OPEN_TYPE_PROXY && (proxy == nullptr || *proxy == '\0'))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_shared<InternetObject>(Kind::kSession);
  session->session = std::make_shared<SessionState>();
  SessionState& state = *session->session;
  state.agent = agent ? agent : "";
  state.access_type = access_type;
  if (access_type == INTERNET_OPEN_TYPE_PROXY) {
    state.proxy_list = proxy;
    state.bypass_list = proxy_bypass ? proxy_bypass : "";
  }
  return Register(session, nullptr);
}

HINTERNET WINAPI InternetConnectA(HINTERNET session, LPCSTR server_name, INTERNET_PORT server_port,
                                  LPCSTR user_name, LPCSTR password, DWORD service, DWORD /*flags*/,
                                  DWORD_PTR /*context*/) {
  ObjectPtr parent = Find(session, {Kind::kSession});
  if (parent == nullptr) return nullptr;
  // Only HTTP is offered.
  if (server_name == nullptr || *server_name == '\0' || service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_shared<InternetObject>(Kind::kConnection);
  connection->connection = std::make_shared<ConnectionState>();
  connection->connection->host = server_name;
  connection->connection->port = server_port;
  if (user_name != nullptr && *user_name != '\0') {
    connection->connection->credentials.user = user_name;
    connection->connection->credentials.password = password ? password : "";
  }
  return Register(connection, parent);
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object_name,
                                  LPCSTR /*version*/, LPCSTR referrer, LPCSTR* accept_types,
                                  DWORD flags, DWORD_PTR /*context*/) {
  ObjectPtr parent = Find(connection, {Kind::kConnection});
  if (parent == nullptr) return nullptr;
  auto request = std::make_shared<InternetObject>(Kind::kRequest);
  request->verb = verb && *verb ? verb : "GET";
  request->object_name = object_name ? object_name : "/";
  request->referrer = referrer ? referrer : "";
  for (LPCSTR* type = accept_types; type != nullptr && *type != nullptr; ++type) {
    request->accept_types.push_back(*type);
  }
  request->flags = flags;
  request->connection = parent->connection;
  return Register(request, parent);
}

BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length,
                             LPVOID optional, DWORD optional_length) {
  ObjectPtr object = Find(request, {Kind::kRequest});
  if (object == nullptr) return FALSE;
  std::lock_guard<std::mutex> call(object->call_mutex);
  TransferSettings settings;
  DWORD error = CommonSettings(*object, RequestUrl(*object), &settings);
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
  for (std::string& line : HeaderLines(headers, headers_length)) {
    settings.headers.push_back(std::move(line));
  }
  if (optional != nullptr && optional_length > 0) {
    settings.body.assign(static_cast<const char*>(optional), optional_length);
  }
  // A request may be sent again; the earlier exchange is dropped.
  object->transfer = std::make_unique<Transfer>(&object->closed);
  error = object->transfer->Start(settings);
  if (error != 0) return Fail(error);
  return TRUE;
}

HINTERNET WINAPI InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers,
                                  DWORD headers_length, DWORD flags, DWORD_PTR /*context*/) {
  ObjectPtr parent = Find(session, {Kind::kSession});
  if (parent == nullptr) return nullptr;
  if (url == nullptr) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  auto object = std::make_shared<InternetObject>(Kind::kUrl);
  object->connection = std::make_shared<ConnectionState>();
  object->flags = flags;
  // Entered first, so that closing the session cancels the open.
  HINTERNET handle = Register(object, parent);
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> call(object->call_mutex);
  TransferSettings settings;
  DWORD error = CommonSettings(*object, url, &settings);
  if (error == 0) {
    settings.headers = HeaderLines(headers, headers_length);
    object->transfer = std::make_unique<Transfer>(&object->closed);
    error = object->transfer->Start(settings);
  }
  if (error != 0) {
    Unregister(object->id);
    SetLastError(error);
    return nullptr;
  }
  return handle;
}

BOOL WINAPI InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytes_to_read,
                             LPDWORD bytes_read) {
  const ObjectPtr& object = Find(file, {Kind::kRequest, Kind::kUrl});
  if (object == nullptr) return FALSE;
  if (bytes_read == nullptr || (buffer == nullptr && bytes_to_read > 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard<std::mutex> call(object->call_mutex);
  if (object->transfer == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD error = object->transfer->Read(buffer, bytes_to_read, bytes_read);
  if (error != 0) return Fail(error);
  return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET handle) {
  std::vector<ObjectPtr> closing;
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    auto it = table.find(IdOf(handle));
    if (it == table.end()) return Fail(ERROR_INVALID_HANDLE);
    closing.push_back(it->second);
    table.erase(it);
    // Handles opened on it, and on those, in any depth.
    for (size_t i = 0; i < closing.size(); ++i) {
      for (auto child = table.begin(); child != table.end();) {
        if (child->second->parent_id == closing[i]->id) {
          closing.push_back(child->second);
          child = table.erase(child);
        } else {
          ++child;
        }
      }
    }
    for (const ObjectPtr& object : closing) object->closed = true;
    removals.fetch_add(1, std::memory_order_release);
  }
  last_lookup.object.reset();
  // A call blocked on one of them gives up and lets go of it; the last
  // holder frees the transfer.
  return TRUE;
}

BOOL WINAPI HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer,
                           LPDWORD buffer_length, LPDWORD index) {
  ObjectPtr object = Find(request, {Kind::kRequest, Kind::kUrl});
  if (object == nullptr) return FALSE;
  if (buffer_length == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DWORD level = info_level & HTTP_QUERY_HEADER_MASK;
  DWORD modifiers = info_level & ~HTTP_QUERY_HEADER_MASK;
  if (modifiers & ~(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_COALESCE)) {
    return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  }
  if (level == HTTP_QUERY_CUSTOM && buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> call(object->call_mutex);
  if (object->transfer == nullptr || !object->transfer->headers_in()) {
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  }
  std::string custom_name;
  if (level == HTTP_QUERY_CUSTOM) {
    custom_name.assign(static_cast<const char*>(buffer), strnlen(static_cast<const char*>(buffer), *buffer_length));
  }
  std::string value;
  DWORD error = QueryValue(object->transfer->header_lines(), level, custom_name.c_str(), index, &value);
  if (error != 0) return Fail(error);

  if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
    char* end = nullptr;
    unsigned long number = strtoul(value.c_str(), &end, 10);
    if (value.empty() || end == value.c_str()) return Fail(ERROR_HTTP_INVALID_HEADER);
    if (buffer == nullptr || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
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
  memcpy(buffer, value.data(), value.size());
  static_cast<char*>(buffer)[value.size()] = '\0';
  *buffer_length = static_cast<DWORD>(value.size());
  return TRUE;
}

BOOL WINAPI InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length) {
  const OptionRow* row = FindOption(option);
  if (row == nullptr) return Fail(ERROR_INTERNET_INVALID_OPTION);
  bool is_number = row->time_out != nullptr;
  if (is_number && (buffer == nullptr || buffer_length < sizeof(DWORD))) {
    return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  }
  if (!is_number && buffer == nullptr && buffer_length > 0) return Fail(ERROR_INVALID_PARAMETER);

  ObjectPtr object;
  if (handle != nullptr) {
    object = Find(handle, {Kind::kSession, Kind::kConnection, Kind::kRequest, Kind::kUrl});
    if (object == nullptr) return FALSE;
  } else if (!is_number) {
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  }

  std::lock_guard<std::mutex> lock(table_mutex);
  if (is_number) {
    Timeouts& timeouts = object ? object->timeouts : default_timeouts;
    memcpy(&(timeouts.*row->time_out), buffer, sizeof(DWORD));
    return TRUE;
  }
  const char* text = static_cast<const char*>(buffer);
  std::string value = text ? std::string(text, strnlen(text, buffer_length)) : std::string();
  Credentials& owner = row->scope == Scope::kSession ? object->session->proxy
                       : object->connection != nullptr ? object->connection->credentials
                                                       : object->session->server;
  std::string& field = owner.*row->text;
  WipeString(field);
  field.swap(value);
  return TRUE;
}

DWORD WINAPI InternetErrorDlg(HWND owner, HINTERNET request, DWORD error, DWORD flags,
                              LPVOID* data) {
  if (request != nullptr && Find(request, {Kind::kRequest, Kind::kUrl}) == nullptr) {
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

void WINAPI SetInternetErrorDlgHandler(InternetErrorDlgHandler handler, LPVOID user) {
  std::lock_guard<std::mutex> lock(dialog_mutex);
  dialog_handler = handler;
  dialog_user = user;
}

}  // extern "C"
