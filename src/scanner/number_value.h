// The value of a NUMBER token: the scanner gives each its value, and the
// statement fast path, which reads numbers without the scanner, converts
// them here too, so that both paths print the same. Printing is the
// output format's (format/number_format.h, format/number_cache.h).
#ifndef ZELK_SCANNER_NUMBER_VALUE_H_
#define ZELK_SCANNER_NUMBER_VALUE_H_

#include <string_view>

namespace zelk {

// The value of a NUMBER token's text: what strtod gives for it, in the C
// locale.
double convert_number(std::string_view text);

}  // namespace zelk

#endif  // ZELK_SCANNER_NUMBER_VALUE_H_
