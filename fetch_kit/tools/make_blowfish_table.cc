// Writes blowfish.dat: the standard Blowfish initial tables, which are the
// fractional hexadecimal digits of pi taken in order, 8 digits to a word:
// P[0..17], then S0[0..255] through S3[0..255], each word big-endian, 4,168
// bytes in all.
//
// The digits are computed here, not copied from anywhere: pi in fixed point
// with 32-bit limbs from Machin's formula, pi = 16 atan(1/5) - 4 atan(1/239).
//
// Usage: make_blowfish_table <output file>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTableWords = 18 + 4 * 256;  // 1,042 words, 4,168 bytes
// Every series term is truncated once per division; a few thousand terms
// lose far less than the low guard limbs.
constexpr int kGuardLimbs = 4;
// limb[0] is the integer part, limb[1..] the fraction, most significant first.
constexpr int kLimbs = 1 + kTableWords + kGuardLimbs;

using Fixed = std::vector<uint32_t>;

bool IsZero(const Fixed& x) {
  for (uint32_t limb : x) {
    if (limb != 0) return false;
  }
  return true;
}

// x /= d, truncating. REQUIRES: d > 0.
void DivideBy(Fixed& x, uint32_t d) {
  uint64_t rest = 0;
  for (uint32_t& limb : x) {
    uint64_t current = (rest << 32) | limb;
    limb = static_cast<uint32_t>(current / d);
    rest = current % d;
  }
}

void Add(Fixed& x, const Fixed& y) {
  uint64_t carry = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    uint64_t sum = uint64_t{x[i]} + y[i] + carry;
    x[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
}

// REQUIRES: x >= y.
void Subtract(Fixed& x, const Fixed& y) {
  uint64_t borrow = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    uint64_t difference = uint64_t{x[i]} - y[i] - borrow;
    x[i] = static_cast<uint32_t>(difference);
    borrow = (difference >> 32) & 1;
  }
}

void MultiplyBy(Fixed& x, uint32_t m) {
  uint64_t carry = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    uint64_t product = uint64_t{x[i]} * m + carry;
    x[i] = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
}

// atan(1/x) = 1/x - 1/(3 x^3) + 1/(5 x^5) - ...
Fixed ArcTanOfInverse(uint32_t x) {
  Fixed sum(kLimbs, 0);
  Fixed power(kLimbs, 0);  // 1 / x^(2k+1)
  power[0] = 1;
  DivideBy(power, x);
  for (uint32_t k = 0;; ++k) {
    Fixed term = power;
    DivideBy(term, 2 * k + 1);
    if (IsZero(term)) break;
    if (k % 2 == 0) {
      Add(sum, term);
    } else {
      Subtract(sum, term);
    }
    DivideBy(power, x);
    DivideBy(power, x);
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  Fixed pi = ArcTanOfInverse(5);
  MultiplyBy(pi, 16);
  Fixed tail = ArcTanOfInverse(239);
  MultiplyBy(tail, 4);
  Subtract(pi, tail);

  // The first and last words are well known; anything else means the
  // arithmetic above is broken, and a wrong table must not be written.
  if (pi[0] != 3 || pi[1] != 0x243F6A88u || pi[kTableWords] != 0x3AC372E6u) {
    std::fprintf(stderr, "%s: computed digits of pi are wrong\n", argv[0]);
    return 1;
  }

  unsigned char bytes[kTableWords * 4];
  for (int i = 0; i < kTableWords; ++i) {
    uint32_t word = pi[1 + i];
    bytes[4 * i + 0] = static_cast<unsigned char>(word >> 24);
    bytes[4 * i + 1] = static_cast<unsigned char>(word >> 16);
    bytes[4 * i + 2] = static_cast<unsigned char>(word >> 8);
    bytes[4 * i + 3] = static_cast<unsigned char>(word);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool written = std::fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
