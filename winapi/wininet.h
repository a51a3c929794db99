// The WinINet subset: sessions, connections, HTTP requests and URL handles
// over libcurl, with WinINet's flags, options, query levels and error numbers.
#ifndef WINAPI_WININET_H_
#define WINAPI_WININET_H_

#include "winapi/types.h"
#include "winapi/user.h"

#ifdef _WIN32
#include <wininet.h>
#else

typedef LPVOID HINTERNET;
typedef WORD INTERNET_PORT;

// Access types of InternetOpenA.
#define INTERNET_OPEN_TYPE_PRECONFIG 0u
#define INTERNET_OPEN_TYPE_DIRECT 1u
#define INTERNET_OPEN_TYPE_PROXY 3u
#define INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY 4u

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_SERVICE_FTP 1u
#define INTERNET_SERVICE_GOPHER 2u
#define INTERNET_SERVICE_HTTP 3u

// Request flags. Without a cache the cache flags change nothing.
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_RAW_DATA 0x40000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_ASYNC 0x10000000u
#define INTERNET_FLAG_PASSIVE 0x08000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_DONT_CACHE INTERNET_FLAG_NO_CACHE_WRITE
#define INTERNET_FLAG_MAKE_PERSISTENT 0x02000000u
#define INTERNET_FLAG_FROM_CACHE 0x01000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000u
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INTERNET_FLAG_READ_PREFETCH 0x00100000u
#define INTERNET_FLAG_NO_COOKIES 0x00080000u
#define INTERNET_FLAG_NO_AUTH 0x00040000u
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100u
#define INTERNET_FLAG_NO_UI 0x00000200u
#define INTERNET_FLAG_TRANSFER_ASCII 0x00000001u
#define INTERNET_FLAG_TRANSFER_BINARY 0x00000002u

// Options of InternetSetOptionA and InternetQueryOptionA. Time-outs are in milliseconds; 0 and
// 0xFFFFFFFF leave the wait unbounded.
#define INTERNET_OPTION_CONNECT_TIMEOUT 2u
#define INTERNET_OPTION_SEND_TIMEOUT 5u
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6u
#define INTERNET_OPTION_USERNAME 28u
#define INTERNET_OPTION_PASSWORD 29u
#define INTERNET_OPTION_USER_AGENT 41u
#define INTERNET_OPTION_PROXY_USERNAME 43u
#define INTERNET_OPTION_PROXY_PASSWORD 44u

// Query levels of HttpQueryInfoA, and the modifiers that may be or-ed in.
#define HTTP_QUERY_CONTENT_TYPE 1u
#define HTTP_QUERY_CONTENT_LENGTH 5u
#define HTTP_QUERY_DATE 9u
#define HTTP_QUERY_LAST_MODIFIED 11u
#define HTTP_QUERY_VERSION 18u
#define HTTP_QUERY_STATUS_CODE 19u
#define HTTP_QUERY_STATUS_TEXT 20u
#define HTTP_QUERY_RAW_HEADERS 21u
#define HTTP_QUERY_RAW_HEADERS_CRLF 22u
#define HTTP_QUERY_CONNECTION 23u
#define HTTP_QUERY_CONTENT_ENCODING 29u
#define HTTP_QUERY_LOCATION 33u
#define HTTP_QUERY_SERVER 37u
#define HTTP_QUERY_WWW_AUTHENTICATE 40u
#define HTTP_QUERY_PROXY_AUTHENTICATE 41u
#define HTTP_QUERY_SET_COOKIE 43u
#define HTTP_QUERY_ETAG 54u
#define HTTP_QUERY_TRANSFER_ENCODING 63u
#define HTTP_QUERY_VIA 66u
#define HTTP_QUERY_CUSTOM 65535u
#define HTTP_QUERY_HEADER_MASK 0x0000FFFFu
#define HTTP_QUERY_FLAG_REQUEST_HEADERS 0x80000000u
#define HTTP_QUERY_FLAG_SYSTEMTIME 0x40000000u
#define HTTP_QUERY_FLAG_NUMBER 0x20000000u
#define HTTP_QUERY_FLAG_COALESCE 0x10000000u

#define HTTP_STATUS_OK 200
#define HTTP_STATUS_NOT_FOUND 404
#define HTTP_STATUS_PROXY_AUTH_REQ 407

// Flags of InternetErrorDlg.
#define FLAGS_ERROR_UI_FILTER_FOR_ERRORS 0x01u
#define FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS 0x02u
#define FLAGS_ERROR_UI_FLAGS_GENERATE_DATA 0x04u
#define FLAGS_ERROR_UI_FLAGS_NO_UI 0x08u
#define FLAGS_ERROR_UI_SERIALIZE_DIALOGS 0x10u

// WinINet's error numbers.
#define ERROR_INTERNET_OUT_OF_HANDLES 12001u
#define ERROR_INTERNET_TIMEOUT 12002u
#define ERROR_INTERNET_INTERNAL_ERROR 12004u
#define ERROR_INTERNET_INVALID_URL 12005u
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006u
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007u
#define ERROR_INTERNET_INVALID_OPTION 12009u
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010u
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014u
#define ERROR_INTERNET_OPERATION_CANCELLED 12017u
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018u
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019u
#define ERROR_INTERNET_CANNOT_CONNECT 12029u
#define ERROR_INTERNET_CONNECTION_ABORTED 12030u
#define ERROR_INTERNET_CONNECTION_RESET 12031u
#define ERROR_INTERNET_FORCE_RETRY 12032u
#define ERROR_HTTP_HEADER_NOT_FOUND 12150u
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152u
#define ERROR_HTTP_INVALID_HEADER 12153u
#define ERROR_HTTP_INVALID_QUERY_REQUEST 12154u
#define ERROR_HTTP_REDIRECT_FAILED 12156u
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157u

// The host's stand-in for the platform's error dialog: it may set options on
// `request` (proxy credentials, say) and answers as InternetErrorDlg does,
// ERROR_INTERNET_FORCE_RETRY to have the request sent again.
typedef DWORD(WINAPI* InternetErrorDlgHandler)(HWND owner, HINTERNET request,
                                               DWORD error, DWORD flags,
                                               LPVOID* data, LPVOID user);

#ifdef __cplusplus
extern "C" {
#endif

WINAPI_EXPORT HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD access_type,
                                             LPCSTR proxy, LPCSTR proxy_bypass,
                                             DWORD flags);

// Returns once the final response's headers are in; the body is then read
// with InternetReadFile.
WINAPI_EXPORT HINTERNET WINAPI InternetOpenUrlA(HINTERNET session, LPCSTR url,
                                                LPCSTR headers,
                                                DWORD headers_length,
                                                DWORD flags,
                                                DWORD_PTR context);

// Succeeds with *read == 0 only once the whole body has arrived; a body cut
// short fails with ERROR_INTERNET_CONNECTION_ABORTED after its bytes.
WINAPI_EXPORT BOOL WINAPI InternetReadFile(HINTERNET file, LPVOID buffer,
                                           DWORD bytes_to_read,
                                           LPDWORD bytes_read);

// Closes the handle and every handle opened on it.
WINAPI_EXPORT BOOL WINAPI InternetCloseHandle(HINTERNET handle);

WINAPI_EXPORT HINTERNET WINAPI InternetConnectA(
    HINTERNET session, LPCSTR server_name, INTERNET_PORT server_port,
    LPCSTR user_name, LPCSTR password, DWORD service, DWORD flags,
    DWORD_PTR context);

WINAPI_EXPORT HINTERNET WINAPI HttpOpenRequestA(
    HINTERNET connection, LPCSTR verb, LPCSTR object_name, LPCSTR version,
    LPCSTR referrer, LPCSTR* accept_types, DWORD flags, DWORD_PTR context);

// Sends the request and returns once the final response's headers are in.
// A length of (DWORD)-1 means the headers are zero-terminated.
WINAPI_EXPORT BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers,
                                           DWORD headers_length,
                                           LPVOID optional,
                                           DWORD optional_length);

WINAPI_EXPORT BOOL WINAPI HttpQueryInfoA(HINTERNET request, DWORD info_level,
                                         LPVOID buffer, LPDWORD buffer_length,
                                         LPDWORD index);

// Time-outs are the handle's own and are passed on to handles opened on it
// later (a null handle sets the defaults of new sessions); the send time-out
// bounds a request body that stops going out, the receive time-out an
// answer that stops coming. Proxy credentials set on any handle belong to
// its session, server credentials to its connection (on a session handle:
// to the session, for connections that have none); both are read when a
// request is sent, so they reach every request, opened before or after.
WINAPI_EXPORT BOOL WINAPI InternetSetOptionA(HINTERNET handle, DWORD option,
                                             LPVOID buffer,
                                             DWORD buffer_length);

// Reads back what InternetSetOptionA stores, from where it stores it. A
// number takes sizeof(DWORD) bytes; a text is delivered with its terminator
// and its length without it in *buffer_length. Too small a buffer fails
// with ERROR_INSUFFICIENT_BUFFER and the size needed in *buffer_length
// (for a text, terminator included).
WINAPI_EXPORT BOOL WINAPI InternetQueryOptionA(HINTERNET handle, DWORD option,
                                               LPVOID buffer,
                                               LPDWORD buffer_length);

// Calls the handler installed with SetInternetErrorDlgHandler; without one
// the answer is ERROR_CANCELLED.
WINAPI_EXPORT DWORD WINAPI InternetErrorDlg(HWND owner, HINTERNET request,
                                            DWORD error, DWORD flags,
                                            LPVOID* data);

// Host side: installs (or, with null, removes) the error dialog handler.
WINAPI_EXPORT void WINAPI SetInternetErrorDlgHandler(
    InternetErrorDlgHandler handler, LPVOID user);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32
#endif  // WINAPI_WININET_H_
