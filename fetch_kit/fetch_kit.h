// The exports of libFetchKit.so.
#ifndef FETCH_KIT_FETCH_KIT_H_
#define FETCH_KIT_FETCH_KIT_H_

#define FETCHKIT_EXPORT extern "C" __attribute__((visibility("default")))

// Declarations of the seven exports are added here by the code that
// implements them (cipher, fetch, proxy tests, extraction).

// String cipher: Blowfish under a 12-character key over the tables of
// blowfish.dat in the current directory; 0 on success, 1 on failure.
FETCHKIT_EXPORT int Encrypt(const char* key, const char* plain, int* size, char* output);
FETCHKIT_EXPORT int Decrypt(const char* key, const char* text, int* size, char* output);

// ------------------------------------------------------ fetch and proxy tests

#include <stdint.h>

// Downloads `url` into the file at `path`: 0 for the whole body of a 2xx
// answer, else 1. `proxy` and `bypass` count only for access type 3.
FETCHKIT_EXPORT int GetFile(const char* url, const char* path, int access_type,
                            const char* proxy, const char* bypass);
// HttpQueryInfoA on a request of the caller's: 0 when it succeeds, else 1.
FETCHKIT_EXPORT int GetHttpServerAnswer(void* request, uint32_t info_level,
                                        void* buffer, uint32_t* length);
// Test requests through the caller's WinINet session, which they close:
// 0 for a 200 with its status text delivered, -1 when the text does not
// fit, else 1; error numbers in *error (12002 on time-out).
FETCHKIT_EXPORT int SetProxySettings(void* session, const char* server,
                                     const char* path_first,
                                     const char* path_second, uint32_t unused,
                                     const char* proxy_user,
                                     const char* proxy_password,
                                     int timeout_seconds, int* status_code,
                                     char* status_text,
                                     uint32_t* status_text_length,
                                     uint32_t* error, const char* window_title);
FETCHKIT_EXPORT int SetSystemProxySettings(void* session, const char* host,
                                           const char* path_first,
                                           const char* path_second,
                                           uint32_t unused, int timeout_seconds,
                                           int* status_code, char* status_text,
                                           uint32_t* status_text_length,
                                           uint32_t* error,
                                           const char* window_title);

// ------------------------------------------------------- archive extraction
// Unpacks the zip archive into the current folder through Norvunzip32.dll,
// writing InstallerUnzip.log into `log_folder`. The unzip library's result
// (0: all unpacked), or 1 when the library could not be called.
FETCHKIT_EXPORT int ExtractFile(const char* log_folder, const char* archive);

#endif  // FETCH_KIT_FETCH_KIT_H_
