// The URL, proxy and header rules of the WinINet subset.
#include "winapi/wininet_http.h"

#include <curl/curl.h>
#include <string.h>
#include <strings.h>

#include "base/string_util.h"
#include "winapi/kernel.h"

namespace winapi_internal {

namespace {

// Each char is cast to unsigned char before tolower, so bytes above 0x7F are not passed as
// negative values.
std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The non-empty pieces of `text` between any of the `separators`.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  // Empty pieces are skipped. With separators ";,", the text "a;;b," gives {"a", "b"}.
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Semicolons, commas, spaces and tabs all separate entries, so "p1:80, p2:80" gives two entries.
std::vector<std::string> SplitList(const std::string& list) { return Split(list, "; \t,"); }

// Shell-style match with '*' only, case-insensitive.
bool WildcardMatch(const char* pattern, const char* text) {
  // Recursive matching: '*' tries every rest of the text, including the empty one. "*.corp"
  // matches "a.corp" and "A.CORP" but not "corp".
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

}  // namespace

std::optional<std::string> ProxyFor(DWORD access_type, const std::string& proxy_list,
                                    const std::string& bypass_list, const std::string& scheme,
                                    const std::string& host) {
  // DIRECT, and a bypassed host below, yield an empty string. The preconfigured types yield
  // nullopt, a different answer.
  if (access_type == INTERNET_OPEN_TYPE_DIRECT) return std::string();
  if (access_type != INTERNET_OPEN_TYPE_PROXY) return std::nullopt;
  if (Bypassed(bypass_list, host)) return std::string();
  // "host:port" serves every scheme; "http=host:port" only its own.
  std::string chosen;
  for (const std::string& entry : SplitList(proxy_list)) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      // Only the first plain entry is kept, and a later matching scheme entry still replaces it.
      if (chosen.empty()) chosen = entry;
    } else if (ToLower(entry.substr(0, equals)) == scheme) {
      chosen = entry.substr(equals + 1);
      break;
    }
  }
  // A list with no entry that fits the scheme means a direct connection.
  if (chosen.empty()) return std::string();
  if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
  return chosen;
}

std::vector<std::string> HeaderLines(LPCSTR headers, DWORD length) {
  if (headers == nullptr) return {};
  // A length of (DWORD)-1 means the text is NUL-terminated. Otherwise at most length bytes are
  // read, stopping early at a NUL.
  size_t size = length == static_cast<DWORD>(-1) ? strlen(headers) : strnlen(headers, length);
  // CR and LF each separate lines, so blank lines are dropped.
  return Split(std::string(headers, size), "\r\n");
}

DWORD ParseUrl(const char* url, ParsedUrl* parsed) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD error = 0;
  char* scheme = nullptr;
  char* host = nullptr;
  // CURLU_NON_SUPPORT_SCHEME lets libcurl parse any scheme. A well-formed URL with a scheme other
  // than http or https then gets ERROR_INTERNET_UNRECOGNIZED_SCHEME below rather than
  // ERROR_INTERNET_INVALID_URL.
  if (curl_url_set(handle, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(handle, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    error = ERROR_INTERNET_INVALID_URL;
  } else {
    parsed->scheme = ToLower(scheme);
    parsed->host = host;
    // libcurl returns IPv6 hosts in brackets. They are stripped, so "[::1]" becomes "::1", which
    // the bypass rules then see with its colons.
    if (parsed->host.size() > 2 && parsed->host.front() == '[') {
      parsed->host = parsed->host.substr(1, parsed->host.size() - 2);
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") {
      error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    }
  }
  // curl_free accepts null, so this cleanup runs on every path.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(handle);
  return error;
}

std::string RequestUrl(const std::string& connection_host, INTERNET_PORT port, DWORD flags,
                       const std::string& object_name) {
  bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
  // Port 0 picks 443 with INTERNET_FLAG_SECURE and 80 without it.
  if (port == INTERNET_INVALID_PORT_NUMBER) {
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  }
  std::string host = connection_host;
  // A colon can only come from an IPv6 literal, which a URL needs in brackets.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string path = object_name;
  if (path.empty() || path[0] != '/') path = "/" + path;
  return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

namespace {

// Header names of the query levels offered.
const char* HeaderNameOf(DWORD level) {
  // Levels not listed here yield null, which QueryValue turns into
  // ERROR_HTTP_INVALID_QUERY_REQUEST.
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

}  // namespace

DWORD QueryValue(const std::vector<std::string>& lines, DWORD level, const char* custom_name,
                 LPDWORD index, std::string* value) {
  // The first line is the status line, such as "HTTP/1.1 404 Not Found". The header lines follow
  // it.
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
      // The code is "404" and the text "Not Found". "HTTP/1.1 200" gives code "200" and an empty
      // text.
      if (level == HTTP_QUERY_STATUS_CODE) {
        *value = status.substr(first_space + 1, second_space - first_space - 1);
      } else {
        *value = second_space == std::string::npos ? "" : status.substr(second_space + 1);
      }
      return 0;
    }
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
      // Without CRLF each line is followed by a NUL. With CRLF each line ends in CRLF and one more
      // CRLF closes the block.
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
  // index picks the nth occurrence of the header and counts from 0; a null index means the first.
  DWORD wanted = index != nullptr ? *index : 0;
  DWORD seen = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    // The colon must sit exactly at the name's length, and the name is compared
    // case-insensitively. "content-type: x" matches Content-Type, but "Content-Type-X: y" does
    // not.
    if (colon != name.size() || strncasecmp(lines[i].c_str(), name.c_str(), colon) != 0) continue;
    // Earlier occurrences are skipped. With *index 1 the second Set-Cookie is returned and *index
    // becomes 2, so repeated calls walk them in order.
    if (seen++ < wanted) continue;
    *value = base::Trim(lines[i].substr(colon + 1), " \t");
    if (index != nullptr) ++*index;
    return 0;
  }
  return ERROR_HTTP_HEADER_NOT_FOUND;
}

}  // namespace winapi_internal
