// Blowfish string cipher: the key schedule over the table file blowfish.dat,
// one-block encipher/decipher, and the string calls behind the Encrypt and
// Decrypt exports.
#ifndef FETCH_KIT_BLOWFISH_H_
#define FETCH_KIT_BLOWFISH_H_

#include <cstddef>
#include <cstdint>

namespace fetch_kit {

// blowfish.dat holds the initial tables as big-endian 32-bit words:
//
//   OFFSET  SIZE   DESCRIPTION
//        0    72   P[0..17]
//       72  1024   S0[0..255]
//     1096  1024   S1[0..255]
//     2120  1024   S2[0..255]
//     3144  1024   S3[0..255]
//
// Only the first 4,168 bytes are read; anything after them is ignored.
inline constexpr char kTableFileName[] = "blowfish.dat";
inline constexpr size_t kTableFileSize = 4 * (18 + 4 * 256);
static_assert(kTableFileSize == 4168, "table file layout");

// The tables of one call. Each call builds its own, so calls on different
// threads never see each other's keys.
struct CipherState {
  uint32_t p[18];
  uint32_t s[4][256];
};

// Refills `state` from blowfish.dat in the current directory and mixes in the
// key. Returns 0, or -1 when the file cannot be opened or holds fewer than
// 4,168 bytes (then `state` is partly overwritten and must not be used).
// REQUIRES: key_length >= 1.
int LoadKeySchedule(CipherState* state, const unsigned char* key, int key_length);

// The two halves of LoadKeySchedule, apart for the benchmark: decode a table
// image already in memory, and run the key schedule over the loaded tables.
void DecodeTables(const unsigned char (&bytes)[kTableFileSize], CipherState* state);
void ExpandKey(CipherState* state, const unsigned char* key, int key_length);

// One block in place, as two 32-bit halves.
void EncipherBlock(const CipherState& state, uint32_t* left, uint32_t* right);
void DecipherBlock(const CipherState& state, uint32_t* left, uint32_t* right);

// The string calls, as exported. `key` must be exactly 12 characters long.
// Encrypt writes 16 uppercase hexadecimal digits per 8-byte block of the
// text and its terminator; Decrypt reverses it. On success they return 0 and
// set *size to 16 x blocks + 1; on failure they return 1, set *size to 0 and
// leave `output` untouched.
// REQUIRES: `output` holds 16 * ceil((strlen(plain) + 1) / 8) + 1 bytes for
// Encrypt, strlen(text) / 2 + 9 bytes for Decrypt.
int Encrypt(const char* key, const char* plain, int* size, char* output);
int Decrypt(const char* key, const char* text, int* size, char* output);

}  // namespace fetch_kit

#endif  // FETCH_KIT_BLOWFISH_H_
