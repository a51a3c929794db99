// The field codec: identifying strings travel as a salted, keyed, uppercase
// hexadecimal form of 2n + 2 characters for n plain bytes.
//
//   characters 1-2          the salt s, high nibble first
//   characters 3 .. 2n + 2  per plain byte p[i]: p[i] ^ key[(s & 0x0F) + i mod L] ^ s
#ifndef COMMON_FIELD_CODEC_H_
#define COMMON_FIELD_CODEC_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace common {

// The key both clients and the stand-in services use when WebServices.ini
// names none.
inline constexpr char kDefaultCodecKey[] = "KQW5820T7316";

// Holds one conversion result at a time.
class FieldCodec {
 public:
  FieldCodec() = default;
  FieldCodec(const FieldCodec&) = delete;
  FieldCodec& operator=(const FieldCodec&) = delete;

  // Both return 0 and store in *size the bytes CopyResult delivers,
  // terminator included. An empty key is treated as the default key.
  int Encode(const std::string& key, const std::string& plain, uint8_t salt, uint32_t* size);
  int Decode(const std::string& key, const std::string& scrambled, uint32_t* size);

  // REQUIRES: buffer has room for the size reported by the last conversion.
  void CopyResult(char* buffer) const;

 private:
  void Reset(uint32_t size);
  void PutHex(uint8_t byte);

  std::unique_ptr<char[]> data_;
  uint32_t size_ = 0;
  uint32_t write_position_ = 0;
};

// The salt of every field scrambled within the given second. It comes from
// a generator of our own, seeded with the second, so the process's rand()
// state is left alone.
uint8_t SaltForSecond(std::time_t second);

// The codec key: WebServices.ini in the current directory, section
// "FieldCodec", key "key"; kDefaultCodecKey when absent or empty.
std::string CodecKey();

std::string ScrambleField(std::string text, const std::string& key);
std::string UnscrambleField(std::string text, const std::string& key);
// The same with the configured key.
std::string ScrambleField(std::string text);
std::string UnscrambleField(std::string text);

}  // namespace common

#endif  // COMMON_FIELD_CODEC_H_
