// The token kinds of the statement language: the one list from which the
// enum and the kind names (in the parse tables and the tests) are made.
#ifndef ZELK_SCANNER_TOKEN_KIND_H_
#define ZELK_SCANNER_TOKEN_KIND_H_

#include <string_view>

namespace zelk {

// X(name, code, spelling); the spelling, how the kind is written, is there
// for the reader of this list (for an operator, a test holds it to what the
// lexical automaton matches). The codes are fixed: 0 is the end of the input and
// the kinds count up from 257. 261 and 280 are reserved codes that the
// scanner never produces; no grammar rule names them, so the parser rejects
// them wherever they come. UNCLOSED_STRING is the scanner's report of a
// double-quoted literal still open at the end of the input: it too is in no
// rule, and so ends the parse with a syntax error at the end of the input.
// INPUT_PENDING, the highest code, is the scanner's report that a pushed
// input has no more bytes for now: in no rule either, so the parser meets
// it as an error, which is where it tells the two apart and stops until
// more is pushed, without a test of its own on the path of every token.
#define ZELK_TOKEN_KINDS(X)                \
  X(END_OF_INPUT, 0, "end of input")       \
  X(NEWLINE, 257, "\n")                    \
  X(NUMBER, 258, "number")                 \
  X(STRING, 259, "double-quoted literal")  \
  X(QSTRING, 260, "single-quoted literal") \
  X(RESERVED_261, 261, "reserved")         \
  X(IDENT, 262, "identifier")              \
  X(LPAREN, 263, "(")                      \
  X(RPAREN, 264, ")")                      \
  X(COMMA, 265, ",")                       \
  X(AND, 266, "&&")                        \
  X(OR, 267, "||")                         \
  X(EQ, 268, "==")                         \
  X(NE, 269, "!=")                         \
  X(GT, 270, ">")                          \
  X(GE, 271, ">=")                         \
  X(LT, 272, "<")                          \
  X(LE, 273, "<=")                         \
  X(ASSIGN, 274, "=")                      \
  X(MINUS, 275, "-")                       \
  X(PLUS, 276, "+")                        \
  X(DOT, 277, ".")                         \
  X(STAR, 278, "*")                        \
  X(SLASH, 279, "/")                       \
  X(RESERVED_280, 280, "reserved")         \
  X(NOT, 281, "!")                         \
  X(INPUT_PENDING, 283, "more input")      \
  X(UNCLOSED_STRING, 282, "unclosed double-quoted literal")

enum TokenKind : int {
#define ZELK_TOKEN_ENUM(name, code, spelling) name = (code),
  ZELK_TOKEN_KINDS(ZELK_TOKEN_ENUM)
#undef ZELK_TOKEN_ENUM
};

// Terminals are numbered densely for the parse tables: the end of the input
// is 0 and the code c of every other kind is c - 256. Since 256 is a
// multiple of 64 and every code is below 320, that is the code's low six
// bits, which the parser takes without a test.
inline constexpr int kTerminalCount = INPUT_PENDING - 256 + 1;
static_assert(INPUT_PENDING < 256 + 64);

constexpr int terminal_index(int code) { return code & 63; }

// "IDENT", "NEWLINE", ...; "?" for a code that is not a token kind.
std::string_view token_kind_name(int code);

}  // namespace zelk

#endif  // ZELK_SCANNER_TOKEN_KIND_H_
