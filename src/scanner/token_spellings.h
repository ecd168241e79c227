// The spellings of the operator and punctuation tokens, found in the lexical
// automaton: every run of bytes that a match from S_START takes whole and
// returns as a token, `<>` beside `!=` among them. The makers of random text
// (the tests' statements, the fuzzers' dictionary, the benchmark corpus)
// take their operators from here, so that a token added to the automaton is
// in their text without anyone listing it there.
#ifndef ZELK_SCANNER_TOKEN_SPELLINGS_H_
#define ZELK_SCANNER_TOKEN_SPELLINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanner/lexical_automaton.h"
#include "scanner/token_kind.h"

namespace zelk::lexical {

struct TokenSpelling {
  static constexpr std::size_t kMaxLength = 4;

  TokenKind kind = END_OF_INPUT;
  std::array<char, kMaxLength> bytes{};
  std::size_t length = 0;

  constexpr std::string_view text() const { return {bytes.data(), length}; }
};

namespace spelling_detail {

// One byte of each class, the lowest; the classes are what the automaton
// reads, so one byte stands for all of its class.
constexpr std::array<char, kClassCount> make_class_bytes() {
  std::array<char, kClassCount> bytes{};
  for (std::size_t b = 255; b > 0; --b) bytes[kByteClass[b]] = static_cast<char>(b);
  return bytes;
}

inline constexpr std::array<char, kClassCount> kClassBytes = make_class_bytes();

// Depth first from `state`, over a byte of each class, calling
// found(TokenSpelling) at each state that returns a token. A state that
// loops (a name, digits, a comment, a literal's body) is no part of a
// fixed spelling, so the walk does not enter one; every other path ends
// at a final state or a jam within a few bytes.
template <class Found>
constexpr void walk(std::uint8_t state, TokenSpelling& path, Found& found) {
  for (std::size_t c = C_END + 1; c < kClassCount; ++c) {
    const std::uint8_t to = kNext[state][c];
    if (to >= kStateCount || kSelfLoop[to]) continue;
    if (path.length == TokenSpelling::kMaxLength) throw "a token is spelled longer than kMaxLength";
    path.bytes[path.length++] = kClassBytes[c];
    if (kAccept[to].accept == Accept::kToken) {
      TokenSpelling spelling = path;
      spelling.kind = kAccept[to].kind;
      found(spelling);
    }
    if (to < kFirstFinal) walk(to, path, found);
    path.bytes[--path.length] = '\0';
  }
}

constexpr std::size_t count_spellings() {
  std::size_t count = 0;
  auto found = [&count](const TokenSpelling&) { ++count; };
  TokenSpelling path;
  walk(S_START, path, found);
  return count;
}

}  // namespace spelling_detail

// In the order of the byte classes, a longer spelling after its prefix.
inline constexpr auto kTokenSpellings = [] {
  std::array<TokenSpelling, spelling_detail::count_spellings()> spellings{};
  std::size_t next = 0;
  auto found = [&](const TokenSpelling& s) { spellings[next++] = s; };
  TokenSpelling path;
  spelling_detail::walk(S_START, path, found);
  return spellings;
}();

}  // namespace zelk::lexical

#endif  // ZELK_SCANNER_TOKEN_SPELLINGS_H_
