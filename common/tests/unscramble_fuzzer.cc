// UnscrambleField must take any text, well formed or not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/field_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string plain = common::UnscrambleField(text, common::kDefaultCodecKey);
  if (plain.size() > size / 2) __builtin_trap();
  // Whatever comes back scrambles and unscrambles to itself.
  if (common::UnscrambleField(common::ScrambleField(plain, "k"), "k") != plain) __builtin_trap();
  return 0;
}
