// Big-endian fixed-width integers, the byte order of record database files.
// Built from shifts, so the result does not depend on the host's byte order.
#ifndef RECORD_STORE_CODING_H_
#define RECORD_STORE_CODING_H_

#include <cstdint>

namespace record_store {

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

inline uint16_t DecodeFixed16BE(const uint8_t* src) {
  return static_cast<uint16_t>((static_cast<uint16_t>(src[0]) << 8) | src[1]);
}

inline uint32_t DecodeFixed32BE(const uint8_t* src) {
  return (static_cast<uint32_t>(src[0]) << 24) | (static_cast<uint32_t>(src[1]) << 16) |
         (static_cast<uint32_t>(src[2]) << 8) | static_cast<uint32_t>(src[3]);
}

}  // namespace record_store

#endif  // RECORD_STORE_CODING_H_
