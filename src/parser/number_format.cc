#include "parser/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelk {
namespace {

__extension__ using u128 = unsigned __int128;

char* put_special(double value, char* out) {
  const char* text = std::isnan(value) ? "NaN" : value < 0 ? "-Inf" : "Inf";
  std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// Writes the decimal digits of n, most significant first; returns how many.
int put_digits(u128 n, char* out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char tmp[40];
  char* end = tmp + sizeof tmp;
  char* p = end;
  while (n > UINT64_MAX) {
    // Nineteen digits at a time from the low end.
    constexpr std::uint64_t kChunk = 10000000000000000000ULL;
    auto low = static_cast<std::uint64_t>(n % kChunk);
    n /= kChunk;
    for (int i = 0; i < 19; ++i, low /= 10) *--p = static_cast<char>('0' + low % 10);
  }
  auto small = static_cast<std::uint64_t>(n);
  for (; small >= 100; small /= 100) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * (small % 100), 2);
  }
  if (small >= 10) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * small, 2);
  } else {
    *--p = static_cast<char>('0' + small);
  }
  auto len = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, len);
  return static_cast<int>(len);
}

constexpr std::array<u128, 45> make_powers_of_five() {
  std::array<u128, 45> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}

constexpr std::array<u128, 45> kPowersOfFive = make_powers_of_five();

}  // namespace

char* format_exponent(double value, char* out) {
  if (!std::isfinite(value)) return put_special(value, out);
  // Correctly rounded, like glibc's printf, and with the same layout.
  return std::to_chars(out, out + kMaxNumberText, value, std::chars_format::scientific, 6).ptr;
}

char* format_exponent(float value, char* out) {
  if (!std::isfinite(value)) return put_special(value, out);
  auto bits = std::bit_cast<std::uint32_t>(value);
  std::uint32_t biased = (bits >> 23) & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  if (biased == 0 && mantissa == 0) {
    if (bits >> 31) *out++ = '-';
    std::memcpy(out, "0.000000e+00", 12);
    return out + 12;
  }
  // value = m * 2^e exactly.
  std::uint32_t m = biased != 0 ? mantissa | 0x800000 : mantissa;
  int e = (biased != 0 ? static_cast<int>(biased) : 1) - 150;
  // Trailing zero bits of m, moved into e while it is negative, keep the
  // integer below smaller.
  if (e < 0) {
    int shift = std::min(std::countr_zero(m), -e);
    m >>= shift;
    e += shift;
  }
  // Every float is then n * 10^-scale for an integer n that 128 bits hold:
  // m * 2^e for e >= 0 (m < 2^24, e <= 104), m * 5^-e for -e <= 44. Only
  // the tiniest values do not fit and take the general path.
  u128 n;
  int scale = 0;
  if (e >= 0) {
    n = static_cast<u128>(m) << e;
  } else if (e >= -44) {
    n = m * kPowersOfFive[static_cast<std::size_t>(-e)];
    scale = -e;
  } else {
    return format_exponent(static_cast<double>(value), out);
  }
  char digits[40];
  int len = put_digits(n, digits);
  int exponent = len - 1 - scale;
  // Seven significant digits, rounded to nearest with ties to even, from
  // the exact digits.
  if (len < 7) {
    std::memset(digits + len, '0', static_cast<std::size_t>(7 - len));
  } else if (len > 7) {
    bool up = digits[7] > '5';
    if (digits[7] == '5') {
      bool beyond = false;
      for (int i = 8; i < len; ++i) beyond = beyond || digits[i] != '0';
      up = beyond || ((digits[6] - '0') & 1) != 0;
    }
    if (up) {
      int i = 6;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits[0] = '1';  // 9.999999x rounds up to 1.000000 of the next power
        ++exponent;
      }
    }
  }
  if (bits >> 31) *out++ = '-';
  *out++ = digits[0];
  *out++ = '.';
  std::memcpy(out, digits + 1, 6);
  out += 6;
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace zelk
