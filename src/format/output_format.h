// The spellings of the postfix stream: what the writers (the parser's
// actions, the literal table, the statement fast path) put out and what the
// reader of the stream takes back. Every piece of the format is written
// here once.
//
//   NUM[%e]  STR[text]  QSTR[text]  VAR[name]  EXEC[name,n]  =>name  "\n"
//   ERROR[line: message]
//
// A literal's text has every `]` doubled, so the first `]` not followed by
// a second one closes the token. Names never contain `]`, `,` or a newline.
#ifndef ZELK_FORMAT_OUTPUT_FORMAT_H_
#define ZELK_FORMAT_OUTPUT_FORMAT_H_

#include <string_view>

#include "scanner/literal_table.h"

namespace zelk::output_format {

inline constexpr std::string_view kNumber = "NUM[";
inline constexpr std::string_view kString = "STR[";
inline constexpr std::string_view kQString = "QSTR[";
inline constexpr std::string_view kVar = "VAR[";
inline constexpr std::string_view kCall = "EXEC[";
inline constexpr std::string_view kAssign = "=>";
inline constexpr std::string_view kError = "ERROR[";
inline constexpr char kClose = ']';
inline constexpr char kCountSeparator = ',';              // EXEC[name,n]
inline constexpr std::string_view kLineSeparator = ": ";  // ERROR[line: message]
inline constexpr char kStatementEnd = '\n';
// Doubled in a literal's text, because it is the byte that closes the
// token; the reader undoes the doubling. The scanner's literal table stores
// each literal with this byte already doubled, so that printing one is a
// copy; the scanner sits below this room, so the table names the byte
// itself, and this is where the two are held to be one.
inline constexpr char kDoubled = kClose;
static_assert(kLiteralDoubled == kDoubled, "the literal table doubles the byte the format doubles");
// What a number too large for single precision prints as.
inline constexpr std::string_view kInfinity = "Inf";
// The one negative number in the stream, NUM[-1.000000e+00]: the factor by
// which prefix minus multiplies, printed by that rule's own text (a NUMBER
// token's value is never negative). The grammar checks that its rules print
// no other number.
inline constexpr std::string_view kNegativeFactor = "-1.000000e+00";

}  // namespace zelk::output_format

#endif  // ZELK_FORMAT_OUTPUT_FORMAT_H_
