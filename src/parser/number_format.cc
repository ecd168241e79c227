#include "parser/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zelk {

double round_to_single(double value) {
  // The conversion rounds to nearest, ties to even, under the default
  // floating-point environment, which nothing here changes.
  return static_cast<double>(static_cast<float>(value));
}

char* format_exponent(double value, char* out) {
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-Inf" : "Inf";
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
  }
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  // Correctly rounded, like glibc's printf, and with the same layout.
  return std::to_chars(out, out + kMaxNumberText, value, std::chars_format::scientific, 6).ptr;
}

}  // namespace zelk
