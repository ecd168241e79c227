// Made-up text of the statement language for the differential tests:
// literals, comments and continuations that span lines, the operators in
// both their spellings, numbers the scanner splits, and now and then a
// syntax error or a byte the scanner skips.
#ifndef ZELK_TESTS_STATEMENT_TEXT_H_
#define ZELK_TESTS_STATEMENT_TEXT_H_

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/token_spellings.h"

namespace zelk_test {

// The random texts take their operators and punctuation from the lexical
// automaton (scanner/token_spellings.h), so that a token added there is in
// them at once: every spelling, every other one with a blank on each side.
inline std::vector<std::string> with_token_spellings(std::vector<std::string> pieces) {
  bool spaced = false;
  for (const zelk::lexical::TokenSpelling& s : zelk::lexical::kTokenSpellings) {
    std::string piece(s.text());
    if (spaced) piece = ' ' + piece.append(1, ' ');
    pieces.push_back(std::move(piece));
    spaced = !spaced;
  }
  return pieces;
}

// `bytes`, then each byte of the tokens' spellings that is not yet there.
inline std::string with_token_bytes(std::string bytes) {
  for (const zelk::lexical::TokenSpelling& s : zelk::lexical::kTokenSpellings) {
    for (char c : s.text()) {
      if (bytes.find(c) == std::string::npos) bytes += c;
    }
  }
  return bytes;
}

inline std::string random_statements(std::mt19937& rng, std::size_t lines) {
  static const std::vector<std::string> kPieces = with_token_spellings({
      "a",      "bc",    "x_1",        "E2",     "f(",       "()",     ".g",       "1",   "2.5e+3",
      ".5",     "1.",    "0.99999997", "1.0e39", "16777217", "\"s]\"", "\"a\nb\"", "'q'", "'m\nn'",
      " # c\n", " \\\n", "\"\\\"\"",   "'\"'",   "\"'\"",    "\r",     "  ",       "\t",  "&",
  });
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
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
