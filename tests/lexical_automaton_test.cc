// The lexical automaton on its own, without the scanner around it: where a
// match of each kind ends and what it is, and the statement-boundary
// automaton derived from it.
#include "scanner/lexical_automaton.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "scanner/statement_boundaries.h"
#include "scanner/token_spellings.h"

namespace {

using namespace zelk::lexical;

// Steps one match from the start state over `text` and returns the last
// accepting state and how many bytes it took, as the matcher chooses.
std::pair<std::size_t, std::size_t> longest_match(const std::string& text) {
  std::size_t state = S_START;
  std::size_t accepted = S_START;
  std::size_t accepted_length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t c = kByteClass[static_cast<unsigned char>(text[i])];
    if (c == C_END) c = C_OTHER;  // a 0 byte of the input
    if (state >= kFirstFinal || kNext[state][c] == kJam) break;
    state = kNext[state][c];
    if (kAccept[state].accept != Accept::kNone) {
      accepted = state;
      accepted_length = i + 1;
    }
  }
  return {accepted, accepted_length};
}

TEST(LexicalAutomatonTest, LongestMatchOfEachKind) {
  struct Case {
    std::string text;
    Accept accept;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"1.5e+3 x", Accept::kNumber, 6},
      {"1.5e+x", Accept::kNumber, 3},
      {"1.x", Accept::kNumber, 1},
      {".25)", Accept::kNumber, 3},
      {"x_1E2+", Accept::kIdent, 5},
      {"\"a\\\"b\" c", Accept::kString, 6},
      {"'a\\'b", Accept::kQString, 4},
      {"'no close", Accept::kSkip, 1},
      {"# c\nx", Accept::kSkipLine, 4},
      {"\\\nx", Accept::kSkipLine, 2},
      {"\\x", Accept::kSkip, 1},
      {"\n\n", Accept::kNewline, 1},
      {"<>=", Accept::kToken, 2},
      {"&x", Accept::kSkip, 1},
      {std::string("\0a", 2), Accept::kSkip, 1},
  };
  for (const Case& c : cases) {
    auto [state, length] = longest_match(c.text);
    EXPECT_EQ(kAccept[state].accept, c.accept) << ::testing::PrintToString(c.text);
    EXPECT_EQ(length, c.length) << ::testing::PrintToString(c.text);
  }
}

// The spellings that the random texts of the tests, the fuzzers and the
// benchmark corpus are made of: each is matched whole as its token, and they
// hold the spelling that token_kind.h gives each operator and punctuation
// token, and the second spelling of `!=`.
TEST(LexicalAutomatonTest, TokenSpellingsAreWhatTheAutomatonMatches) {
  std::set<std::pair<int, std::string>> found;
  for (const TokenSpelling& s : kTokenSpellings) {
    const std::string text(s.text());
    const auto [state, length] = longest_match(text + " ");
    EXPECT_EQ(length, text.size()) << text;
    EXPECT_EQ(kAccept[state].accept, Accept::kToken) << text;
    EXPECT_EQ(kAccept[state].kind, s.kind) << text;
    found.insert({s.kind, text});
  }
  std::set<std::pair<int, std::string>> listed{{zelk::NE, "<>"}};
#define ZELK_OPERATOR_SPELLING(name, code, spelling)                                            \
  if (std::string(spelling).find_first_of("abcdefghijklmnopqrstuvwxyz\n") == std::string::npos) \
    listed.insert({code, spelling});
  ZELK_TOKEN_KINDS(ZELK_OPERATOR_SPELLING)
#undef ZELK_OPERATOR_SPELLING
  EXPECT_EQ(found, listed);
}

TEST(LexicalAutomatonTest, BoundaryAutomatonHasOneStateForEachSituation) {
  // Between tokens, in a "..." literal and after its backslash, in a '...'
  // literal, in a comment, after a backslash: nothing else decides what a
  // newline is, and the derivation finds exactly these.
  const auto& a = zelk::boundary::kAutomaton;
  EXPECT_EQ(a.states, 6U);
  EXPECT_EQ(a.groups, 6U);  // plain bytes, newline, `"`, `'`, `#`, backslash
  for (char c : {'a', '0', ' ', '(', '+', '$', '\r', '\0'}) {
    EXPECT_EQ(a.group[static_cast<unsigned char>(c)], a.plain) << int{c};
  }
  for (char c : {'\n', '"', '\'', '#', '\\'})
    EXPECT_NE(a.group[static_cast<unsigned char>(c)], a.plain) << int{c};
}

}  // namespace
