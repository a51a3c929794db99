/*
 * Implements the salted hex field codec: Encode or Decode fills one FieldCodec buffer, sized with
 * room for a terminator, and CopyResult hands it out. ScrambleField and UnscrambleField wrap that
 * sequence for strings, taking the salt from the current second and the key from the settings file
 * when none is passed.
 */
#include "common/field_codec.h"

#include <cstring>
#include <random>

#include "common/endpoint.h"
#include "winapi/profile.h"

namespace common {

namespace {

const std::string& EffectiveKey(const std::string& key) {
  static const std::string kDefault = kDefaultCodecKey;
  // An empty key maps to the default, which also keeps the modulo by k.size() below away from
  // zero.
  return key.empty() ? kDefault : key;
}

// Digits as the decoder reads them: anything that is not a hex digit gives
// its character code minus 48, so malformed input decodes without complaint.
uint8_t NibbleValue(char c) {
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(static_cast<unsigned char>(c) - 48);
}

}  // namespace

void FieldCodec::Reset(uint32_t size) {
  // A size of zero leaves no buffer at all; CopyResult then copies nothing.
  data_.reset(size ? new char[size] : nullptr);
  size_ = size;
  write_position_ = 0;
}

void FieldCodec::PutHex(uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  data_[write_position_++] = kDigits[byte >> 4];
  data_[write_position_++] = kDigits[byte & 0x0F];
}

int FieldCodec::Encode(const std::string& key, const std::string& plain, uint8_t salt,
                       uint32_t* size) {
  const std::string& k = EffectiveKey(key);
  // Two salt characters, two per plain byte and the terminator: "ab" needs 2 + 4 + 1 = 7 bytes.
  Reset(static_cast<uint32_t>(2 * plain.size() + 3));
  PutHex(salt);
  // The key index starts at the salt's low nibble, not at 0.
  size_t start = salt & 0x0F;
  for (size_t i = 0; i < plain.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(plain[i]);
    // With salt 0x3A the key index starts at 10, so byte i uses key[(10 + i) % L], and every byte
    // is also XORed with 0x3A.
    PutHex(static_cast<uint8_t>(byte ^ static_cast<uint8_t>(k[(start + i) % k.size()]) ^ salt));
  }
  data_[write_position_] = '\0';
  *size = size_;
  return 0;
}

int FieldCodec::Decode(const std::string& key, const std::string& scrambled, uint32_t* size) {
  const std::string& k = EffectiveKey(key);
  size_t pairs = scrambled.size() / 2;  // a trailing odd character is ignored
  // The first pair is the salt: six characters give three pairs and two plain bytes; fewer than
  // two characters give an empty result of size 1.
  size_t plain_size = pairs > 0 ? pairs - 1 : 0;
  Reset(static_cast<uint32_t>(plain_size + 1));
  if (pairs > 0) {
    auto byte_at = [&](size_t pair) {
      return static_cast<uint8_t>((NibbleValue(scrambled[2 * pair]) << 4) |
                                  NibbleValue(scrambled[2 * pair + 1]));
    };
    uint8_t salt = byte_at(0);
    size_t start = salt & 0x0F;
    for (size_t i = 0; i < plain_size; ++i) {
      data_[i] = static_cast<char>(byte_at(i + 1) ^ static_cast<uint8_t>(k[(start + i) % k.size()]) ^
                                   salt);
    }
  }
  data_[plain_size] = '\0';
  write_position_ = static_cast<uint32_t>(plain_size);
  *size = size_;
  return 0;
}

void FieldCodec::CopyResult(char* buffer) const {
  if (size_ > 0) std::memcpy(buffer, data_.get(), size_);
}

uint8_t SaltForSecond(std::time_t second) {
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(second));
  return static_cast<uint8_t>(generator() & 0xFF);
}

std::string CodecKey() {
  char key[kEndpointSize];
  GetPrivateProfileStringA("FieldCodec", "key", kDefaultCodecKey, key, sizeof key, kSettingsFile);
  // A value present but empty reads back as empty, not as the default, so it is replaced here as
  // well.
  return key[0] ? std::string(key) : std::string(kDefaultCodecKey);
}

std::string ScrambleField(std::string text, const std::string& key) {
  FieldCodec codec;
  uint32_t size = 0;
  // Fields scrambled within the same second share a salt.
  codec.Encode(key, text, SaltForSecond(std::time(nullptr)), &size);
  std::string result(size, '\0');
  codec.CopyResult(&result[0]);
  // size always counts the terminator and is at least 3 after Encode, so dropping one byte leaves
  // exactly the hex text.
  result.resize(size - 1);
  return result;
}

std::string UnscrambleField(std::string text, const std::string& key) {
  FieldCodec codec;
  uint32_t size = 0;
  codec.Decode(key, text, &size);
  std::unique_ptr<char[]> plain(new char[size]);
  codec.CopyResult(plain.get());
  return std::string(plain.get());  // a decoded 0 byte ends the text
}

std::string ScrambleField(std::string text) { return ScrambleField(std::move(text), CodecKey()); }

std::string UnscrambleField(std::string text) {
  return UnscrambleField(std::move(text), CodecKey());
}

}  // namespace common
