#include "fetch_kit/blowfish.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/coding.h"

namespace fetch_kit {

namespace {

constexpr int kKeyLength = 12;
constexpr size_t kBlockSize = 8;

using base::DecodeFixed32BE;
using base::DecodeFixed32LE;
using base::EncodeFixed32LE;

inline uint32_t F(const CipherState& state, uint32_t x) {
  return ((state.s[0][x >> 24] + state.s[1][(x >> 16) & 0xff]) ^ state.s[2][(x >> 8) & 0xff]) +
         state.s[3][x & 0xff];
}

// What both calls do first: the key schedule into `state`, and 16 * blocks + 1
// into *size, the size both report. False, with *size = 0, for a key of the
// wrong length, a size that does not fit in an int, or no table file.
bool Prepare(const char* key, size_t blocks, CipherState* state, int* size) {
  if (std::strlen(key) != kKeyLength || blocks > (static_cast<size_t>(INT_MAX) - 1) / 16 ||
      LoadKeySchedule(state, reinterpret_cast<const unsigned char*>(key), kKeyLength) != 0) {
    *size = 0;
    return false;
  }
  *size = static_cast<int>(16 * blocks + 1);
  return true;
}

// The string calls hold each block half as a little-endian word: bytes
// 01 02 03 04 make 0x04030201.
void EncipherBytes(const CipherState& state, unsigned char* block) {
  uint32_t left = DecodeFixed32LE(block);
  uint32_t right = DecodeFixed32LE(block + 4);
  EncipherBlock(state, &left, &right);
  EncodeFixed32LE(block, left);
  EncodeFixed32LE(block + 4, right);
}

void DecipherBytes(const CipherState& state, unsigned char* block) {
  uint32_t left = DecodeFixed32LE(block);
  uint32_t right = DecodeFixed32LE(block + 4);
  DecipherBlock(state, &left, &right);
  EncodeFixed32LE(block, left);
  EncodeFixed32LE(block + 4, right);
}

// "A" to "F" count 10 to 15; every other character counts its code minus
// that of "0", so lowercase letters decode to wrong values, not to an error.
unsigned DigitValue(unsigned char c) {
  if (c >= 'A' && c <= 'F') return c - 55u;
  return c - 48u;
}

}  // namespace

void EncipherBlock(const CipherState& state, uint32_t* left, uint32_t* right) {
  uint32_t l = *left;
  uint32_t r = *right;
  for (int i = 0; i < 16; i += 2) {
    l ^= state.p[i];
    r ^= F(state, l);
    r ^= state.p[i + 1];
    l ^= F(state, r);
  }
  *left = r ^ state.p[17];
  *right = l ^ state.p[16];
}

void DecipherBlock(const CipherState& state, uint32_t* left, uint32_t* right) {
  uint32_t l = *left;
  uint32_t r = *right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= state.p[i];
    r ^= F(state, l);
    r ^= state.p[i - 1];
    l ^= F(state, r);
  }
  *left = r ^ state.p[0];
  *right = l ^ state.p[1];
}

void DecodeTables(const unsigned char (&bytes)[kTableFileSize], CipherState* state) {
  const unsigned char* p = bytes;
  for (uint32_t& word : state->p) {
    word = DecodeFixed32BE(p);
    p += 4;
  }
  for (auto& box : state->s) {
    for (uint32_t& word : box) {
      word = DecodeFixed32BE(p);
      p += 4;
    }
  }
}

void ExpandKey(CipherState* state, const unsigned char* key, int key_length) {
  // The key bytes, first one most significant, cycled over the P-array.
  int j = 0;
  for (uint32_t& word : state->p) {
    uint32_t data = 0;
    for (int k = 0; k < 4; ++k) {
      data = (data << 8) | key[j];
      if (++j == key_length) j = 0;
    }
    word ^= data;
  }
  // One chain of encipherments from a zero block replaces the P-array and
  // then the S-boxes, two words at a time, each step using the entries
  // already replaced.
  uint32_t left = 0;
  uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherBlock(*state, &left, &right);
    state->p[i] = left;
    state->p[i + 1] = right;
  }
  for (auto& box : state->s) {
    for (int i = 0; i < 256; i += 2) {
      EncipherBlock(*state, &left, &right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

int LoadKeySchedule(CipherState* state, const unsigned char* key, int key_length) {
  std::FILE* file = std::fopen(kTableFileName, "rb");
  if (file == nullptr) return -1;
  // Unbuffered, the whole table arrives in one read straight into `bytes`.
  std::setvbuf(file, nullptr, _IONBF, 0);
  unsigned char bytes[kTableFileSize];
  size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  if (got != sizeof bytes) return -1;
  DecodeTables(bytes, state);
  ExpandKey(state, key, key_length);
  return 0;
}

int Encrypt(const char* key, const char* plain, int* size, char* output) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  // The terminator is enciphered with the text, so that Decrypt finds the
  // end of the text inside its own blocks.
  const size_t length = std::strlen(plain) + 1;
  const size_t blocks = (length + kBlockSize - 1) / kBlockSize;
  CipherState state;
  if (!Prepare(key, blocks, &state, size)) return 1;
  // Electronic codebook: every block on its own; the last one is padded
  // with zero bytes.
  for (size_t b = 0; b < blocks; ++b) {
    unsigned char block[kBlockSize] = {};
    const size_t offset = b * kBlockSize;
    std::memcpy(block, plain + offset, std::min(kBlockSize, length - offset));
    EncipherBytes(state, block);
    for (unsigned char byte : block) {
      *output++ = kHexDigits[byte >> 4];
      *output++ = kHexDigits[byte & 0x0f];
    }
  }
  *output = '\0';
  return 0;
}

int Decrypt(const char* key, const char* text, int* size, char* output) {
  // Every digit pair makes one byte; a trailing odd digit is ignored. One
  // zero byte follows the decoded ones, so a text of 16 x k digits makes
  // k + 1 blocks, the last all zero before deciphering.
  const size_t decoded = std::strlen(text) / 2;
  const size_t blocks = (decoded + 1 + kBlockSize - 1) / kBlockSize;
  CipherState state;
  if (!Prepare(key, blocks, &state, size)) return 1;
  // The result is the deciphered bytes up to and including the first zero
  // byte; past the last block, the terminator comes on its own.
  for (size_t b = 0; b < blocks; ++b) {
    unsigned char block[kBlockSize] = {};
    for (size_t k = 0; k < kBlockSize && b * kBlockSize + k < decoded; ++k) {
      const char* pair = text + 2 * (b * kBlockSize + k);
      block[k] = static_cast<unsigned char>(
          (DigitValue(static_cast<unsigned char>(pair[0])) << 4) |
          DigitValue(static_cast<unsigned char>(pair[1])));
    }
    DecipherBytes(state, block);
    for (unsigned char byte : block) {
      *output++ = static_cast<char>(byte);
      if (byte == 0) return 0;
    }
  }
  *output = '\0';
  return 0;
}

}  // namespace fetch_kit
