// Decrypt of arbitrary text into a buffer of exactly the size the caller is
// told to provide (half the digits plus 9 bytes); whatever comes out must
// encipher and decipher back to itself.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fetch_kit/blowfish.h"

namespace {
const char kKey[] = "Fuzz-Key-012";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The calls read blowfish.dat from the current directory: run beside the
  // generated one. (Corpus folders are therefore given as absolute paths.)
  std::string table = BLOWFISH_TABLE;
  if (chdir(table.substr(0, table.rfind('/')).c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t digits = std::strlen(text.c_str());
  const size_t blocks = (digits / 2 + 1 + 7) / 8;

  std::vector<char> plain(digits / 2 + 9);
  int plain_size = 0;
  if (fetch_kit::Decrypt(kKey, text.c_str(), &plain_size, plain.data()) != 0) std::abort();
  if (plain_size != static_cast<int>(16 * blocks + 1)) std::abort();
  const size_t length = std::strlen(plain.data());
  if (length > 8 * blocks) std::abort();

  std::vector<char> cipher(16 * ((length + 1 + 7) / 8) + 1);
  std::vector<char> back(cipher.size() / 2 + 9);
  int cipher_size = 0;
  int back_size = 0;
  if (fetch_kit::Encrypt(kKey, plain.data(), &cipher_size, cipher.data()) != 0 ||
      fetch_kit::Decrypt(kKey, cipher.data(), &back_size, back.data()) != 0 ||
      std::strcmp(back.data(), plain.data()) != 0) {
    std::abort();
  }
  return 0;
}
