// Blowfish string cipher: known-answer vectors on words, exact cipher text of
// strings, the edge cases of the string calls, and overlapping calls.
//
// Every expected value below was obtained once from an independent Blowfish:
// the published vectors were rechecked, and the string results computed, with
// OpenSSL 3.0's libcrypto (BF_set_key, BF_ecb_encrypt) called from Python
// through ctypes. OpenSSL holds each 4-byte half of a block big-endian, this
// format little-endian, so each half's bytes were reversed before and after
// OpenSSL's cipher. For the string calls, the text plus its terminator was
// padded with zero bytes to whole blocks; for Decrypt, the digits were
// decoded by the format's rule ("A" to "F" minus 55, anything else minus 48),
// one zero byte appended, and the result cut at its first zero byte.
#include "fetch_kit/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"

namespace fetch_kit {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedChdir;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

uint32_t Word(const std::string& hex, size_t offset) {
  return static_cast<uint32_t>(std::stoul(hex.substr(offset, 8), nullptr, 16));
}

const std::string& StandardTable() {
  static const std::string table = ReadFile(BLOWFISH_TABLE);
  return table;
}

// A scratch folder that is the current directory for the test, holding a
// copy of the generated table file.
class CipherTest : public ::testing::Test {
 protected:
  CipherTest() : chdir_(dir_.path()) {}
  void SetUp() override {
    ASSERT_EQ(StandardTable().size(), kTableFileSize) << BLOWFISH_TABLE;
    WriteFile(dir_.File(kTableFileName), StandardTable());
  }

  TempDir dir_;
  ScopedChdir chdir_;
};

// Published Blowfish vectors (Eric Young's ECB and key-length sets), big-endian
// words, through the key schedule over blowfish.dat.
struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};

const KnownAnswer kKnownAnswers[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2C3B4A5968778695A4B", "FEDCBA9876543210", "9409DA87A90F6BF2"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210",
     "05044B62FA52D080"},
};

TEST_F(CipherTest, KnownAnswerVectors) {
  for (const KnownAnswer& v : kKnownAnswers) {
    SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
    const std::string key = FromHex(v.key);
    CipherState state;
    ASSERT_EQ(LoadKeySchedule(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              static_cast<int>(key.size())),
              0);
    uint32_t left = Word(v.plain, 0);
    uint32_t right = Word(v.plain, 8);
    EncipherBlock(state, &left, &right);
    EXPECT_EQ(left, Word(v.cipher, 0));
    EXPECT_EQ(right, Word(v.cipher, 8));
    DecipherBlock(state, &left, &right);
    EXPECT_EQ(left, Word(v.plain, 0));
    EXPECT_EQ(right, Word(v.plain, 8));
  }
}

// Key bytes above 0x7F catch a key read through signed characters.
const char kHighKey[] = "K\xE9y-\xFF" "0123456";
const char kKey[] = "Tr0ub4dor&3x";

struct Enciphered {
  const char* key;
  std::string plain;
  std::string cipher;
};

TEST_F(CipherTest, ExactCipherTextAndBack) {
  const Enciphered cases[] = {
      {kHighKey, "", "5E80FBBC00A8B592"},
      {kHighKey, "user@example.com", "D3089FB827381FC545EC234C35EB57605E80FBBC00A8B592"},
      {kHighKey, "The quick brown fox!", "383505F43EAA3BBA2B415AF5325E7DD3D55DA87193E53015"},
      {kHighKey, "caf\xE9 \xFF\x80", "E4DD49344E6AF649"},
      {kKey, "The quick brown fox!", "F9677306C4ADAC0095C661B470D5F38B015BDA79EB285AB3"},
  };
  for (const Enciphered& c : cases) {
    SCOPED_TRACE("plain \"" + c.plain + "\"");
    char cipher[64];
    int size = -7;
    ASSERT_EQ(Encrypt(c.key, c.plain.c_str(), &size, cipher), 0);
    EXPECT_EQ(cipher, c.cipher);
    EXPECT_EQ(size, static_cast<int>(c.cipher.size()) + 1);

    char plain[64];
    size = -7;
    ASSERT_EQ(Decrypt(c.key, c.cipher.c_str(), &size, plain), 0);
    EXPECT_EQ(plain, c.plain);
    // The extra zero block: 16 x k digits decipher as k + 1 blocks.
    EXPECT_EQ(size, static_cast<int>(c.cipher.size()) + 17);
  }
}

// The edge cases of both calls, on the table file variants the caller may
// leave in the current directory.
enum class Call { kEncrypt, kDecrypt };
enum class Table { kExact, kLonger, kShort, kMissing };

struct EdgeCase {
  const char* name;
  Call call;
  const char* key;
  std::string text;
  Table table;
  int result;
  int size;
  std::string output;  // bytes before the terminator; ignored on failure
};

const EdgeCase kEdgeCases[] = {
    {"EncryptEmptyText", Call::kEncrypt, kKey, "", Table::kExact, 0, 17, "3035EEAF155C33F7"},
    {"EncryptSevenCharacters", Call::kEncrypt, kKey, "1234567", Table::kExact, 0, 17,
     "701F2B12595A7F6A"},
    {"EncryptEightCharacters", Call::kEncrypt, kKey, "12345678", Table::kExact, 0, 33,
     "CEFCD85398D8510C3035EEAF155C33F7"},
    {"EncryptKeyOf11", Call::kEncrypt, "Tr0ub4dor&3", "1234567", Table::kExact, 1, 0, ""},
    {"EncryptKeyOf13", Call::kEncrypt, "Tr0ub4dor&3xy", "1234567", Table::kExact, 1, 0, ""},
    {"DecryptKeyOf11", Call::kDecrypt, "Tr0ub4dor&3", "701F2B12595A7F6A", Table::kExact, 1, 0,
     ""},
    {"DecryptKeyOf13", Call::kDecrypt, "Tr0ub4dor&3xy", "701F2B12595A7F6A", Table::kExact, 1, 0,
     ""},
    {"DecryptSixteenDigits", Call::kDecrypt, kKey, "701F2B12595A7F6A", Table::kExact, 0, 33,
     "1234567"},
    {"DecryptThirtyTwoDigits", Call::kDecrypt, kKey, "CEFCD85398D8510C3035EEAF155C33F7",
     Table::kExact, 0, 49, "12345678"},
    // One all-zero block, deciphered: eight bytes without a zero among them.
    {"DecryptEmptyText", Call::kDecrypt, kKey, "", Table::kExact, 0, 17,
     FromHex("0CED67BC535B3C0C")},
    {"DecryptOddLength", Call::kDecrypt, kKey, "701F2B12595A7F6A7", Table::kExact, 0, 33,
     "1234567"},
    {"DecryptLowercaseDigits", Call::kDecrypt, kKey, "701f2b12595a7f6a", Table::kExact, 0, 33,
     FromHex("04E4B64919FBF0D80CED67BC535B3C0C")},
    {"EncryptTableOf4167Bytes", Call::kEncrypt, kKey, "1234567", Table::kShort, 1, 0, ""},
    {"DecryptTableOf4167Bytes", Call::kDecrypt, kKey, "701F2B12595A7F6A", Table::kShort, 1, 0,
     ""},
    {"EncryptTableWithMoreAfter4168Bytes", Call::kEncrypt, kKey, "1234567", Table::kLonger, 0,
     17, "701F2B12595A7F6A"},
    {"EncryptTableMissing", Call::kEncrypt, kKey, "1234567", Table::kMissing, 1, 0, ""},
    {"DecryptTableMissing", Call::kDecrypt, kKey, "701F2B12595A7F6A", Table::kMissing, 1, 0, ""},
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class CipherEdgeTest : public CipherTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(CipherEdgeTest, ResultSizeAndOutput) {
  const EdgeCase& c = GetParam();
  const std::string table_file = dir_.File(kTableFileName);
  switch (c.table) {
    case Table::kExact:
      break;
    case Table::kLonger:
      WriteFile(table_file, StandardTable() + std::string(100, '\x5A'));
      break;
    case Table::kShort:
      WriteFile(table_file, StandardTable().substr(0, kTableFileSize - 1));
      break;
    case Table::kMissing:
      ASSERT_EQ(std::remove(table_file.c_str()), 0);
      break;
  }

  char output[128];
  std::memset(output, '#', sizeof output);
  int size = -7;
  const int result = c.call == Call::kEncrypt ? Encrypt(c.key, c.text.c_str(), &size, output)
                                              : Decrypt(c.key, c.text.c_str(), &size, output);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(size, c.size);
  // On success: the text, its terminator, and nothing written after it.
  // On failure: nothing written at all.
  const size_t written = c.result == 0 ? c.output.size() + 1 : 0;
  if (c.result == 0) {
    EXPECT_EQ(std::string(output, c.output.size()), c.output);
    EXPECT_EQ(output[c.output.size()], '\0');
  }
  EXPECT_EQ(std::string(output + written, sizeof output - written),
            std::string(sizeof output - written, '#'));
}

INSTANTIATE_TEST_SUITE_P(Cases, CipherEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                           return std::string(info.param.name);
                         });

// Two threads with different keys call at the same time; each call keys its
// own tables, so every result is right.
TEST_F(CipherTest, OverlappingCallsWithDifferentKeys) {
  struct Job {
    const char* key;
    const char* plain;
    const char* cipher;
    int wrong = 0;
  };
  Job jobs[] = {
      {kHighKey, "The quick brown fox!", "383505F43EAA3BBA2B415AF5325E7DD3D55DA87193E53015"},
      {kKey, "user@example.com", "3EA6786D8D688B1A2A847ABB4A2477713035EEAF155C33F7"},
  };
  std::vector<std::thread> threads;
  for (Job& job : jobs) {
    threads.emplace_back([&job] {
      for (int i = 0; i < 300; ++i) {
        char cipher[64];
        char plain[64];
        int size = 0;
        if (Encrypt(job.key, job.plain, &size, cipher) != 0 ||
            std::strcmp(cipher, job.cipher) != 0) {
          ++job.wrong;
        }
        if (Decrypt(job.key, job.cipher, &size, plain) != 0 ||
            std::strcmp(plain, job.plain) != 0) {
          ++job.wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(jobs[0].wrong, 0);
  EXPECT_EQ(jobs[1].wrong, 0);
}

}  // namespace
}  // namespace fetch_kit
