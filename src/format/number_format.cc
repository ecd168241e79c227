#include "format/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
const char* pair(std::uint32_t n) { return kPairs + std::size_t{2} * n; }  // n < 100

// The first kCount powers of kBase; the tables below end at the largest
// power below 2^128 (5^55, 10^38).
template <unsigned kBase, std::size_t kCount>
constexpr std::array<u128, kCount> powers_of() {
  std::array<u128, kCount> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * kBase;
  return p;
}
constexpr std::array<u128, 56> kPowersOfFive = powers_of<5, 56>();
constexpr std::array<u128, 39> kPowersOfTen = powers_of<10, 39>();

// `top` rounded by the digits cut off after it, `rest` of a unit whose half
// is `half`: to nearest, ties to even.
std::uint32_t rounded(std::uint32_t top, u128 rest, u128 half) {
  return top + ((rest > half || (rest == half && (top & 1) != 0)) ? 1 : 0);
}

// The number of decimal digits of n > 0. For 2^(b-1) <= n < 2^b, with
// t = floor(b * log10(2)) (1233 / 4096 is close enough below b = 128), it
// is t + 1, or t where n < 10^t.
int digit_count(u128 n) {
  auto high = static_cast<std::uint64_t>(n >> 64);
  int bits = high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(n));
  int t = bits * 1233 >> 12;
  return n < kPowersOfTen[static_cast<std::size_t>(t)] ? t : t + 1;
}

// The number of decimal digits of m * 5^k (0 < m < 2^24, 1 <= k <= 149),
// which 128 bits hold for k <= 44 only. Beyond: log10(m * 5^k) is
// log10(m) + k * log10(5), and the sum of their floors (732923 / 2^20 is
// close enough below log10(5) for these k) is the count or one less; which
// of the two is decided exactly, as m * 5^k >= 10^d just when
// m * 5^(k-d) / 2^d >= 1, an integer below 2^120 here.
int digits_of_m_times_five_to(std::uint32_t m, int k) {
  if (k <= 44) return digit_count(m * kPowersOfFive[static_cast<std::size_t>(k)]);
  int d = digit_count(m) + (k * 732923 >> 20);
  return (m * kPowersOfFive[static_cast<std::size_t>(k - d)] >> d) != 0 ? d + 1 : d;
}

}  // namespace

char* format_exponent(double value, char* out) {
  if (!std::isfinite(value)) return put_special(value, out);
#if defined(__cpp_lib_to_chars)
  // Correctly rounded, like glibc's printf, and with the same layout.
  return std::to_chars(out, out + kMaxNumberText, value, std::chars_format::scientific, 6).ptr;
#else
  // Without to_chars for floating point (the libc++ of Debian 12's
  // Emscripten, for the WebAssembly build): musl's printf, exact as glibc's.
  char text[kMaxNumberText + 1];
  int n = std::snprintf(text, sizeof text, "%.6e", value);
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return out + n;
#endif
}

char* format_exponent(float value, char* out) {
  if (!std::isfinite(value)) return put_special(value, out);
#if defined(__cpp_lib_bit_cast)
  auto bits = std::bit_cast<std::uint32_t>(value);
#else
  std::uint32_t bits;  // that libc++ has no bit_cast either
  std::memcpy(&bits, &value, sizeof bits);
#endif
  std::uint32_t biased = (bits >> 23) & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  if (bits >> 31) *out++ = '-';
  if (biased == 0 && mantissa == 0) {
    std::memcpy(out, "0.000000e+00", 12);
    return out + 12;
  }
  // value = m * 2^e exactly, m < 2^24.
  std::uint32_t m = biased != 0 ? mantissa | 0x800000 : mantissa;
  int e = (biased != 0 ? static_cast<int>(biased) : 1) - 150;
  // The exact decimal value is n = m * 2^e, or m * 5^k / 10^k for e = -k.
  // With `len` its digits, the seven leading ones are n / 10^(len - 7); the
  // bits below them tell how to round, and no more digits are made.
  std::uint32_t top = 0;  // the seven significant digits, rounded
  int exponent = 0;       // of the first of them
  if (e >= 0) {
    u128 n = static_cast<u128>(m) << e;  // below 2^128: e <= 104
    int len = digit_count(n);
    if (len <= 7) {
      top = static_cast<std::uint32_t>(n * kPowersOfTen[static_cast<std::size_t>(7 - len)]);
    } else {
      u128 unit = kPowersOfTen[static_cast<std::size_t>(len - 7)];
      u128 quotient = n / unit;
      u128 rest = n - quotient * unit;
      top = rounded(static_cast<std::uint32_t>(quotient), rest, unit / 2);
    }
    exponent = len - 1;
  } else {
    // Trailing zero bits of m, moved into e, keep the products below small.
    int shift = std::min(std::countr_zero(m), -e);
    m >>= shift;
    e += shift;
    int k = -e;
    int len = digits_of_m_times_five_to(m, k);
    int j = len - 7;
    if (j <= 0) {
      // n = m * 5^k < 10^7 is an integer here, k being small.
      top = static_cast<std::uint32_t>(m * kPowersOfFive[static_cast<std::size_t>(k)] *
                                       kPowersOfTen[static_cast<std::size_t>(-j)]);
    } else {
      // n / 10^j = m * 5^(k-j) / 2^j, and j <= k: the leading digits are
      // a shift of an integer below 2^128, the bits shifted out the rest.
      u128 p = m * kPowersOfFive[static_cast<std::size_t>(k - j)];
      top = rounded(static_cast<std::uint32_t>(p >> j), p & ((u128{1} << j) - 1), u128{1} << (j - 1));
    }
    exponent = len - 1 - k;
  }
  if (top == 10000000) {  // 9.999999x rounds up to 1.000000 of the next power
    top = 1000000;
    ++exponent;
  }
  *out++ = static_cast<char>('0' + top / 1000000);
  *out++ = '.';
  std::uint32_t fraction = top % 1000000;
  std::memcpy(out, pair(fraction / 10000), 2);
  std::memcpy(out + 2, pair(fraction / 100 % 100), 2);
  std::memcpy(out + 4, pair(fraction % 100), 2);
  out += 6;
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  std::memcpy(out, pair(static_cast<std::uint32_t>(magnitude % 100)), 2);
  return out + 2;
}

}  // namespace zelk
