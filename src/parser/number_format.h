// Numbers as the translation prints them.
#ifndef ZELK_PARSER_NUMBER_FORMAT_H_
#define ZELK_PARSER_NUMBER_FORMAT_H_

#include <cstddef>

namespace zelk {

// Enough for "-1.797693e+308".
inline constexpr std::size_t kMaxNumberText = 16;

// The nearest single-precision value, ties to even, widened back: numbers
// are printed at single precision. Too large a value becomes infinity, too
// small a one a subnormal or zero.
double round_to_single(double value);

// Writes `value` in exponent form, as printf's "%e" would: an optional minus
// sign, one digit, a point, six digits, "e", the exponent's sign and at
// least two digits; but infinity is "Inf" (and "-Inf"), with a capital I,
// and NaN "NaN". Returns the end of what it wrote, at most kMaxNumberText
// bytes after `out`.
char* format_exponent(double value, char* out);

}  // namespace zelk

#endif  // ZELK_PARSER_NUMBER_FORMAT_H_
