// Made-up text of the statement language for the differential tests:
// literals, comments and continuations that span lines, the operators in
// both their spellings, numbers the scanner splits, and now and then a
// syntax error or a byte the scanner skips.
#ifndef ZELK_TESTS_STATEMENT_TEXT_H_
#define ZELK_TESTS_STATEMENT_TEXT_H_

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace zelk_test {

inline std::string random_statements(std::mt19937& rng, std::size_t lines) {
  static const char* const kPieces[] = {
      "a",      "bc",       "x_1",  "E2",     "f(",     ")",     ", ",         " + ",    " - ",
      " * ",    "/",        " == ", " <> ",   "<=",     ">",     " && ",       " || ",   "!",
      "-",      ".g",       "1",    "2.5e+3", ".5",     "1.",    "0.99999997", "1.0e39", "16777217",
      "\"s]\"", "\"a\nb\"", "'q'",  "'m\nn'", " # c\n", " \\\n", "\"\\\"\"",   "'\"'",   "\"'\"",
      "(",      "\r",       "=",    "  ",     "\t",     "()",    "&",
  };
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 9);
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    if (rng() % 3 == 0) s += "v = ";
    for (int n = length(rng); n > 0; --n) s += kPieces[piece(rng)];
    s += '\n';
  }
  return s;
}

}  // namespace zelk_test

#endif  // ZELK_TESTS_STATEMENT_TEXT_H_
