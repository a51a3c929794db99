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

#include "winapi/kernel.h"
#include "winapi/wininet_transfer.h"

namespace {

using winapi_internal::Transfer;
using winapi_internal::TransferSettings;
using winapi_internal::WipeString;

enum class Kind { kSession, kConnection, kRequest, kUrl };

struct Options {
  DWORD connect_timeout_ms = 60000;
  DWORD send_timeout_ms = 30000;
  DWORD receive_timeout_ms = 30000;
  std::string user;
  std::string password;
  std::string proxy_user;
  std::string proxy_password;

  ~Options() {
    WipeString(password);
    WipeString(proxy_password);
  }
};

struct InternetObject {
  Kind kind;
  uintptr_t id = 0;
  uintptr_t parent_id = 0;
  uintptr_t session_id = 0;
  Options options;  // guarded by table_mutex
  std::atomic<bool> closed{false};

  // Session.
  std::string agent;
  DWORD access_type = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy_list;
  std::string bypass_list;

  // Connection.
  std::string server;
  INTERNET_PORT port = 0;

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
Options default_options;  // what a new session starts with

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

// Enters a child into the table; it starts with its parent's options. Null
// with ERROR_INVALID_HANDLE when the parent was closed meanwhile.
HINTERNET Register(const ObjectPtr& child, const ObjectPtr& parent) {
  std::lock_guard<std::mutex> lock(table_mutex);
  if (parent != nullptr) {
    if (table.find(parent->id) == table.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    child->parent_id = parent->id;
    child->session_id = parent->session_id;
  }
  // The defaults hold time-outs only: credentials need a handle.
  child->options = parent != nullptr ? parent->options : default_options;
  child->id = next_id;
  next_id += 4;
  if (parent == nullptr) child->session_id = child->id;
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
std::optional<std::string> ProxyFor(const InternetObject& session, const std::string& scheme,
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

// Settings shared by requests and URL handles: session, options, proxy.
DWORD CommonSettings(const InternetObject& object, const std::string& url,
                     TransferSettings* settings) {
  ParsedUrl parsed;
  DWORD error = ParseUrl(url.c_str(), &parsed);
  if (error != 0) return error;
  ObjectPtr session;
  std::lock_guard<std::mutex> lock(table_mutex);
  auto it = table.find(object.session_id);
  if (it == table.end()) return ERROR_INVALID_HANDLE;
  session = it->second;
  settings->url = url;
  settings->user_agent = session->agent;
  settings->proxy = ProxyFor(*session, parsed.scheme, parsed.host);
  settings->connect_timeout_ms = object.options.connect_timeout_ms;
  settings->receive_timeout_ms = object.options.receive_timeout_ms;
  settings->proxy_user = object.options.proxy_user;
  settings->proxy_password = object.options.proxy_password;
  settings->server_user = object.options.user;
  settings->server_password = object.options.password;
  settings->follow_redirects = (object.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  return 0;
}

// A request carries its connection's server and port.
std::string RequestUrl(const InternetObject& request) {
  bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = request.port;
  if (port == INTERNET_INVALID_PORT_NUMBER) {
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  }
  std::string host = request.server;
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

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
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
    *value = Trim(lines[i].substr(colon + 1));
    if (index != nullptr) ++*index;
    return 0;
  }
  return ERROR_HTTP_HEADER_NOT_FOUND;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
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
  session->agent = agent ? agent : "";
  session->access_type = access_type;
  if (access_type == INTERNET_OPEN_TYPE_PROXY) {
    session->proxy_list = proxy;
    session->bypass_list = proxy_bypass ? proxy_bypass : "";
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
  connection->server = server_name;
  connection->port = server_port;
  HINTERNET handle = Register(connection, parent);
  if (handle == nullptr) return nullptr;
  if (user_name != nullptr && *user_name != '\0') {
    std::lock_guard<std::mutex> lock(table_mutex);
    connection->options.user = user_name;
    connection->options.password = password ? password : "";
  }
  return handle;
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
  request->server = parent->server;
  request->port = parent->port;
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
  bool is_number = option == INTERNET_OPTION_CONNECT_TIMEOUT ||
                   option == INTERNET_OPTION_SEND_TIMEOUT ||
                   option == INTERNET_OPTION_RECEIVE_TIMEOUT;
  bool is_text = option == INTERNET_OPTION_USERNAME || option == INTERNET_OPTION_PASSWORD ||
                 option == INTERNET_OPTION_PROXY_USERNAME ||
                 option == INTERNET_OPTION_PROXY_PASSWORD;
  if (!is_number && !is_text) return Fail(ERROR_INTERNET_INVALID_OPTION);
  if (is_number && (buffer == nullptr || buffer_length < sizeof(DWORD))) {
    return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  }
  if (is_text && buffer == nullptr && buffer_length > 0) return Fail(ERROR_INVALID_PARAMETER);

  ObjectPtr object;
  if (handle != nullptr) {
    object = Find(handle, {Kind::kSession, Kind::kConnection, Kind::kRequest, Kind::kUrl});
    if (object == nullptr) return FALSE;
  } else if (is_text) {
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  }

  std::lock_guard<std::mutex> lock(table_mutex);
  Options& options = object ? object->options : default_options;
  if (is_number) {
    DWORD value;
    memcpy(&value, buffer, sizeof value);
    if (option == INTERNET_OPTION_CONNECT_TIMEOUT) options.connect_timeout_ms = value;
    if (option == INTERNET_OPTION_SEND_TIMEOUT) options.send_timeout_ms = value;
    if (option == INTERNET_OPTION_RECEIVE_TIMEOUT) options.receive_timeout_ms = value;
    return TRUE;
  }
  const char* text = static_cast<const char*>(buffer);
  std::string value = text ? std::string(text, strnlen(text, buffer_length)) : std::string();
  auto store = [&](Options& target) {
    switch (option) {
      case INTERNET_OPTION_USERNAME: target.user = value; break;
      case INTERNET_OPTION_PASSWORD: WipeString(target.password); target.password = value; break;
      case INTERNET_OPTION_PROXY_USERNAME: target.proxy_user = value; break;
      case INTERNET_OPTION_PROXY_PASSWORD: WipeString(target.proxy_password); target.proxy_password = value; break;
    }
  };
  store(options);
  // Proxy credentials stay with the session for its later requests.
  if (option == INTERNET_OPTION_PROXY_USERNAME || option == INTERNET_OPTION_PROXY_PASSWORD) {
    auto session = table.find(object->session_id);
    if (session != table.end() && session->second != object) store(session->second->options);
  }
  WipeString(value);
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
