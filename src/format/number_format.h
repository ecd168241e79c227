// Numbers as the translation prints them.
#ifndef ZELK_FORMAT_NUMBER_FORMAT_H_
#define ZELK_FORMAT_NUMBER_FORMAT_H_

#include <cstddef>

namespace zelk {

// Enough for "-1.797693e+308".
inline constexpr std::size_t kMaxNumberText = 16;

// Writes `value` in exponent form, exactly as printf's "%e" would: an
// optional minus sign, one digit, a point, six digits correctly rounded
// (ties to even), "e", the exponent's sign and at least two digits; but
// infinity is "Inf" (and "-Inf"), with a capital I, and NaN "NaN". Returns
// the end of what it wrote, at most kMaxNumberText bytes after `out`.
char* format_exponent(double value, char* out);

// The same for a single-precision value, which is what the translation
// prints: numbers are rounded to the nearest float, ties to even, before
// they are printed. Faster than the double one, as it makes only the seven
// digits it prints, with integer arithmetic (BM_Translate_200Names in
// bench/translate_bench.cc; every float gives what the double one gives).
char* format_exponent(float value, char* out);

}  // namespace zelk

#endif  // ZELK_FORMAT_NUMBER_FORMAT_H_
