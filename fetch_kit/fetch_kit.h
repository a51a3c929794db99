// The seven exports of FetchKit (libFetchKit.so, FetchKit.dll): a string
// cipher, HTTP download, proxy tests and zip extraction.
#ifndef FETCH_KIT_FETCH_KIT_H_
#define FETCH_KIT_FETCH_KIT_H_

#include <stdint.h>

// On Windows the module definition file exports the functions, under their
// undecorated names, and every one is __cdecl whatever the host's default.
#ifdef __cplusplus
#define FETCHKIT_EXTERN_C extern "C"
#else
#define FETCHKIT_EXTERN_C
#endif
#ifdef _WIN32
#define FETCHKIT_EXPORT FETCHKIT_EXTERN_C
#define FETCHKIT_CALL __cdecl
#else
#define FETCHKIT_EXPORT FETCHKIT_EXTERN_C __attribute__((visibility("default")))
#define FETCHKIT_CALL
#endif

// Results. Every call answers FETCHKIT_OK or FETCHKIT_FAILED, the proxy
// tests also FETCHKIT_TEXT_TOO_LONG; ExtractFile answers the unzip library's
// own result (the PK_ codes of unzip/unzip_interface.h) or FETCHKIT_FAILED.
#define FETCHKIT_OK 0
#define FETCHKIT_FAILED 1
#define FETCHKIT_TEXT_TOO_LONG (-1)  // the status text did not fit its buffer

// Error numbers the proxy tests store into *error: WinINet's own, passed on
// as the system reported them. These are the ones a host meets most; any
// other WinINet or system error number may appear too.
#define FETCHKIT_ERROR_NONE 0
#define FETCHKIT_ERROR_TIMEOUT 12002              // no answer within the time-out
#define FETCHKIT_ERROR_NAME_NOT_RESOLVED 12007
#define FETCHKIT_ERROR_OPERATION_CANCELLED 12017
#define FETCHKIT_ERROR_CANNOT_CONNECT 12029
#define FETCHKIT_ERROR_CONNECTION_ABORTED 12030
#define FETCHKIT_ERROR_INVALID_SERVER_RESPONSE 12152

// String cipher: Blowfish under a 12-character key over the tables of
// blowfish.dat in the current directory; 0 on success, 1 on failure.
FETCHKIT_EXPORT int FETCHKIT_CALL Encrypt(const char* key, const char* plain, int* size,
                                          char* output);
FETCHKIT_EXPORT int FETCHKIT_CALL Decrypt(const char* key, const char* text, int* size,
                                          char* output);

// Downloads `url` into the file at `path`: 0 for the whole body of a 2xx
// answer, else 1. `proxy` and `bypass` count only for access type 3.
FETCHKIT_EXPORT int FETCHKIT_CALL GetFile(const char* url, const char* path, int access_type,
                                          const char* proxy, const char* bypass);

// HttpQueryInfoA on a request of the caller's: 0 when it succeeds, else 1.
FETCHKIT_EXPORT int FETCHKIT_CALL GetHttpServerAnswer(void* request, uint32_t info_level,
                                                      void* buffer, uint32_t* length);

// Test requests through the caller's WinINet session, which they close:
// 0 for a 200 with its status text delivered, -1 when the text does not
// fit, else 1; error numbers in *error (12002 on time-out).
FETCHKIT_EXPORT int FETCHKIT_CALL SetProxySettings(
    void* session, const char* server, const char* path_first, const char* path_second,
    uint32_t unused, const char* proxy_user, const char* proxy_password, int timeout_seconds,
    int* status_code, char* status_text, uint32_t* status_text_length, uint32_t* error,
    const char* window_title);
FETCHKIT_EXPORT int FETCHKIT_CALL SetSystemProxySettings(
    void* session, const char* host, const char* path_first, const char* path_second,
    uint32_t unused, int timeout_seconds, int* status_code, char* status_text,
    uint32_t* status_text_length, uint32_t* error, const char* window_title);

// Unpacks the zip archive into the current folder through Norvunzip32.dll,
// writing InstallerUnzip.log into `log_folder`. The unzip library's result
// (0: all unpacked), or 1 when the library could not be called.
FETCHKIT_EXPORT int FETCHKIT_CALL ExtractFile(const char* log_folder, const char* archive);

#endif  // FETCH_KIT_FETCH_KIT_H_
