// The profile (INI file) subset of kernel32.
#ifndef WINAPI_PROFILE_H_
#define WINAPI_PROFILE_H_

#include "winapi/types.h"

#ifndef _WIN32

#ifdef __cplusplus
extern "C" {
#endif

// Reads `key` of `section` from the INI file `file_name` into `buffer`
// (`size` bytes, terminator included), as Windows does:
//  - section and key names are compared without regard to ASCII case;
//  - white space around names and values is dropped, and one pair of
//    matching quotes (' or ") around a value is removed;
//  - lines starting with ';' are comments; a line without '=' is no key;
//  - a UTF-8 byte-order mark at the start of the file is skipped;
//  - of sections that share a name, only the first is read;
//  - when the key, its section or the file is missing, `default_value`
//    (null: "") is copied instead, without its trailing white space;
//  - the copy is cut to size - 1 characters and always terminated.
// Returns the number of characters copied, not counting the terminator.
// A null `section` lists the section names, a null `key` the key names of
// the section, each terminated, the list ended by a second NUL; a list cut
// short ends with the overflowing name truncated and two NULs, and returns
// size - 2.
// Only a regular file is read, and only its first MiB; a folder, device or
// pipe counts as a missing file.
WINAPI_EXPORT DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key,
                                                    LPCSTR default_value,
                                                    LPSTR buffer, DWORD size,
                                                    LPCSTR file_name);

// Copies the keys of the first section named `section` of `file_name` into
// `buffer`, by the file rules above, each as "key=value" with its NUL, the
// list ended by a second NUL; the values as the file has them, quotes
// included. A list that does not fit is cut as the name lists above are,
// and the return is size - 2. Returns the characters copied, not counting
// the final NUL.
WINAPI_EXPORT DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size,
                                                     LPCSTR file_name);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32
#endif  // WINAPI_PROFILE_H_
