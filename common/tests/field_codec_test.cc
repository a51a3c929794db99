/*
 * Tests for the field codec behind the scrambled request fields. Scrambled text is hex: a salt
 * byte first, then one byte per plain character. Known answers pin that layout down both ways, and
 * edge cases cover odd, short and non-hex input. A round trip over every byte and salt checks it
 * further. Other tests check that the salt comes from the current second without touching rand(),
 * and that the key comes from WebServices.ini in the current directory or falls back to the
 * default.
 */
#include "common/field_codec.h"

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "testsupport/testsupport.h"

namespace common {
namespace {

const std::string kKey = kDefaultCodecKey;

// Asks for the size including the terminator, fills a buffer of '#' so an unwritten byte would
// show, checks the NUL at the end and strips it.
std::string Encode(const std::string& plain, uint8_t salt, const std::string& key = kKey) {
  FieldCodec codec;
  uint32_t size = 0;
  EXPECT_EQ(codec.Encode(key, plain, salt, &size), 0);
  std::string out(size, '#');
  codec.CopyResult(&out[0]);
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

struct EncodeCase {
  const char* plain;
  uint8_t salt;
  const char* scrambled;
};

// Worked by hand from the layout: salt, then p ^ key[(salt & 15) + i mod 12] ^ salt.
const EncodeCase kEncodeCases[] = {
    {"", 0x5A, "5A"},            // the salt alone
    {"A", 0x00, "000A"},         // 'A' ^ 'K'
    {"AB", 0x11, "110104"},      // key index starts at 1: 'Q', 'W'
    {"ab", 0x0F, "0F5B55"},      // starts at 15 mod 12 = 3: '5', '8'
    {"\xff", 0xA0, "A014"},      // 0xFF ^ 0x4B ^ 0xA0
    {"hello", 0x23, "237E7E7D7F18"},  // 5 characters give 12
};

// Each case goes both ways: a fixed salt gives the hex text, and UnscrambleField() with the same
// key gives the plain text back.
TEST(FieldCodec, EncodesKnownAnswers) {
  for (const EncodeCase& c : kEncodeCases) {
    EXPECT_EQ(Encode(c.plain, c.salt), c.scrambled) << "plain \"" << c.plain << "\"";
    EXPECT_EQ(UnscrambleField(c.scrambled, kKey), c.plain);
  }
}

struct DecodeCase {
  const char* name;
  std::string scrambled;
  std::string plain;
};

// The first hex pair is only the salt, so "C3" decodes to empty text, and a digit left without a
// partner is dropped.
const DecodeCase kDecodeCases[] = {
    {"lowercase_digits", "000a", "A"},
    {"odd_length_ignores_last", "000A7", "A"},
    {"two_digits_give_empty", "C3", ""},
    {"empty_input", "", ""},
    {"single_character", "7", ""},
    {"non_hex_digit_is_code_minus_48", "00G0", ";"},  // ('G' - 48) << 4 = 0x70; 0x70 ^ 'K'
    {"decoded_nul_ends_text", "004B00", ""},
    {"nul_after_text", "000A51", "A"},  // second byte 0x51 ^ 'Q' = 0
};

TEST(FieldCodec, DecodesEdgeCases) {
  for (const DecodeCase& c : kDecodeCases) {
    EXPECT_EQ(UnscrambleField(c.scrambled, kKey), c.plain) << c.name;
  }
}

// Starts at 99 so the test sees that the size is written; 5 characters plus the terminator give 6,
// and a salt alone gives 1.
TEST(FieldCodec, DecodeReportsSizeWithTerminator) {
  FieldCodec codec;
  uint32_t size = 99;
  EXPECT_EQ(codec.Decode(kKey, "237E7E7D7F18", &size), 0);
  EXPECT_EQ(size, 6u);
  char out[6];
  codec.CopyResult(out);
  EXPECT_STREQ(out, "hello");
  // A codec holds one result at a time.
  EXPECT_EQ(codec.Decode(kKey, "5A", &size), 0);
  EXPECT_EQ(size, 1u);
}

// Starts at byte 1 because a decoded NUL ends the text; 255 bytes plus the salt give 512 uppercase
// hex digits.
TEST(FieldCodec, RoundTripsEveryByteForEverySalt) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const std::string& key : {kKey, std::string("k3y"), std::string("\x80\xff")}) {
    for (int salt = 0; salt < 256; ++salt) {
      std::string scrambled = Encode(all, static_cast<uint8_t>(salt), key);
      ASSERT_EQ(scrambled.size(), 2 * all.size() + 2);
      ASSERT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
      ASSERT_EQ(UnscrambleField(scrambled, key), all) << "salt " << salt;
    }
  }
}

// Retries up to three times until both calls fall in one second, so their first two digits, the
// salt, must match; 16 characters give 34 digits.
TEST(FieldCodec, FieldsOfOneSecondShareTheSalt) {
  std::string a, b;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::time_t before = std::time(nullptr);
    a = ScrambleField("user@example.com", kKey);
    b = ScrambleField("secret", kKey);
    if (std::time(nullptr) == before) break;
  }
  EXPECT_EQ(a.substr(0, 2), b.substr(0, 2));
  EXPECT_EQ(a.size(), 2 * 16 + 2u);
}

// Reseeding and comparing the next rand() shows that ScrambleField() draws nothing from it; 256
// consecutive seconds must give more than 100 distinct salts.
TEST(FieldCodec, SaltLeavesTheHostsRandAlone) {
  std::srand(4242);
  int expected = std::rand();
  std::srand(4242);
  ScrambleField("x", kKey);
  EXPECT_EQ(std::rand(), expected);

  std::set<int> salts;
  for (std::time_t second = 1700000000; second < 1700000256; ++second) {
    salts.insert(SaltForSecond(second));
  }
  EXPECT_GT(salts.size(), 100u) << "the salt barely changes from second to second";
}

struct KeyCase {
  const char* name;
  const char* ini;  // null: no file
  const char* key;
};

const KeyCase kKeyCases[] = {
    {"no_file", nullptr, kDefaultCodecKey},
    {"no_section", "[SubscriptionServices]\naddress=x\n", kDefaultCodecKey},
    {"empty_value", "[FieldCodec]\nkey=\n", kDefaultCodecKey},
    {"configured", "[fieldcodec]\nKEY = \"Other-Key-1\"\n", "Other-Key-1"},
};

// Each case runs in a fresh folder, and the "configured" case shows that section and key names
// match in any case, with spaces and quotes stripped.
TEST(FieldCodec, KeyComesFromWebServicesIni) {
  for (const KeyCase& c : kKeyCases) {
    testsupport::TempDir dir;
    testsupport::ScopedChdir in(dir.path());
    if (c.ini) testsupport::WriteFile("WebServices.ini", c.ini);
    EXPECT_EQ(CodecKey(), c.key) << c.name;
    std::string scrambled = ScrambleField("plain text");
    EXPECT_EQ(UnscrambleField(scrambled, c.key), "plain text") << c.name;
    EXPECT_EQ(UnscrambleField(scrambled), "plain text") << c.name;
  }
}

}  // namespace
}  // namespace common
