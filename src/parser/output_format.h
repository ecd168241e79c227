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
#ifndef ZELK_PARSER_OUTPUT_FORMAT_H_
#define ZELK_PARSER_OUTPUT_FORMAT_H_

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
// Doubled in a literal's text; the reader undoes the doubling. The literal
// table, in the scanner, does the doubling, so the byte is its.
inline constexpr char kDoubled = kLiteralDoubled;
static_assert(kDoubled == kClose, "a literal's text doubles the byte that closes it");
// What a number too large for single precision prints as.
inline constexpr std::string_view kInfinity = "Inf";

}  // namespace zelk::output_format

#endif  // ZELK_PARSER_OUTPUT_FORMAT_H_
