// Wiping secrets (passwords, proxy credentials) from memory before it is
// released: a plain memset of memory about to be freed may be optimised away.
#ifndef BASE_SECRET_H_
#define BASE_SECRET_H_

#include <stddef.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace base {

inline void WipeSecret(void* data, size_t size) {
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

// Wipes the characters of a string that held a secret, then empties it.
inline void WipeString(std::string& secret) {
  if (!secret.empty()) WipeSecret(&secret[0], secret.size());
  secret.clear();
}

}  // namespace base

#endif  // BASE_SECRET_H_
