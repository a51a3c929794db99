// Fixed-width integers in a given byte order: big-endian for record database
// files and the cipher's tables, little-endian for zip structures and the
// cipher's blocks. Built from shifts, so the result does not depend on the
// host's byte order. Header-only, so every library may include it without
// linking anything.
#ifndef BASE_CODING_H_
#define BASE_CODING_H_

#include <cstdint>

namespace base {

// REQUIRES: dst has room for 2 (or 4) bytes.
inline void EncodeFixed16BE(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value >> 8);
  dst[1] = static_cast<uint8_t>(value);
}

inline void EncodeFixed32BE(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value >> 24);
  dst[1] = static_cast<uint8_t>(value >> 16);
  dst[2] = static_cast<uint8_t>(value >> 8);
  dst[3] = static_cast<uint8_t>(value);
}

inline void EncodeFixed32LE(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

// REQUIRES: src holds 2 (4, 8) bytes.
inline uint16_t DecodeFixed16BE(const uint8_t* src) {
  return static_cast<uint16_t>((static_cast<uint16_t>(src[0]) << 8) | src[1]);
}

inline uint32_t DecodeFixed32BE(const uint8_t* src) {
  return (static_cast<uint32_t>(src[0]) << 24) | (static_cast<uint32_t>(src[1]) << 16) |
         (static_cast<uint32_t>(src[2]) << 8) | static_cast<uint32_t>(src[3]);
}

inline uint16_t DecodeFixed16LE(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (static_cast<uint16_t>(src[1]) << 8));
}

inline uint32_t DecodeFixed32LE(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

inline uint64_t DecodeFixed64LE(const uint8_t* src) {
  return DecodeFixed32LE(src) | (static_cast<uint64_t>(DecodeFixed32LE(src + 4)) << 32);
}

}  // namespace base

#endif  // BASE_CODING_H_
