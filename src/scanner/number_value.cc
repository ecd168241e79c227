#include "scanner/number_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zelk {
namespace {

// The power of ten of the first nonzero digit of a number (digits, maybe a
// fraction, maybe an exponent), saturated far beyond the range of a double;
// 0 for a number that is all zeros.
std::int64_t decimal_exponent(std::string_view text) {
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  std::int64_t first = 0;  // of the first nonzero digit, before the exponent
  bool found = false;
  std::int64_t place = 0;  // of the digit at i: counts down through the fraction
  std::size_t i = 0;
  std::size_t integer_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++integer_digits, ++i;
  for (std::size_t k = 0; k < integer_digits && !found; ++k) {
    if (text[k] != '0') {
      first = static_cast<std::int64_t>(integer_digits - k) - 1;
      found = true;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      --place;
      if (!found && text[i] != '0') {
        first = place;
        found = true;
      }
    }
  }
  if (!found) return 0;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    bool negative = ++i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size(); ++i) exponent = std::min(kFar, exponent * 10 + (text[i] - '0'));
    if (negative) exponent = -exponent;
  }
  return first + exponent;
}

}  // namespace

double convert_number(std::string_view text) {
  // Most numbers have few digits and a small exponent: then the digits as
  // an integer w <= 2^53 and the power 10^k (|k| <= 22) are both exact
  // doubles, and one multiplication or division rounds correctly, as a
  // full conversion would (BM_Scan_200Names).
  std::uint64_t w = 0;
  int digits = 0;
  int scale = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (w != 0 || text[i] != '0') ++digits;
    w = w * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (w != 0 || text[i] != '0') ++digits;
      w = w * 10 + static_cast<std::uint64_t>(text[i] - '0');
      --scale;
    }
  }
  if (i == text.size() && digits <= 15 && scale >= -22) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return static_cast<double>(w) / kPow10[-scale];
  }
#if defined(__cpp_lib_to_chars)
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc()) return value;
#else
  // A standard library without from_chars for floating point (the libc++
  // of Debian 12's Emscripten, for the WebAssembly build): strtod, correctly
  // rounded there, and in the "C" locale, as nothing in such a build sets
  // another. Out of range, it gives infinity or what rounds to zero as a
  // float, as the branch below.
  std::string terminated(text);
  return std::strtod(terminated.c_str(), nullptr);
#endif
  // Out of range (from_chars, unlike strtod, never follows the locale):
  // too large a number is infinity and too small a one is zero, the
  // underflow result of a correctly rounded conversion (a subnormal is in
  // range). Which it is, is the sign of the decimal exponent of the leading
  // digit: a number has no sign, and the result is printed as a float, for
  // which every double this small is zero too.
  return decimal_exponent(text) > 0 ? HUGE_VAL : 0.0;
}

}  // namespace zelk
