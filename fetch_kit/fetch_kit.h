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

// ------------------------------------------------------- archive extraction
// Unpacks the zip archive into the current folder through Norvunzip32.dll,
// writing InstallerUnzip.log into `log_folder`. The unzip library's result
// (0: all unpacked), or 1 when the library could not be called.
FETCHKIT_EXPORT int ExtractFile(const char* log_folder, const char* archive);

#endif  // FETCH_KIT_FETCH_KIT_H_
