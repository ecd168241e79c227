// Where statements end, found without scanning from the start of the input.
//
// A statement ends at a NEWLINE token; whether a newline byte is one depends
// on what the scanner is in the middle of when it reaches it: a
// double-quoted literal (or the byte after a backslash in one), a
// single-quoted literal, a comment, a backslash, or none of these. Those few
// situations are all that matters, so a piece of input can be run from each
// of them at once and the pieces joined afterwards, in order, each starting
// from where the one before it ended.
//
// The small automaton that does this is derived here, at compile time, from
// the scanner's own (lexical_automaton.h): its steps are the scanner's,
// with a new match started wherever one ends, and states that no input can
// tell apart by the newlines it counts are merged. For every newline, what
// it is (a NEWLINE token, another counted newline, or one inside a
// literal) is then exactly what the scanner makes of it, with one exception:
// a `'` that no later `'` closes. The scanner skips it and scans the rest of
// the input normally; this automaton takes it to open a literal that never
// closes, and so finds no boundary after it. A boundary it reports is
// always one; only after the input's last `'` may it miss some.
//
// (Where the scanner backs up, after `1.`, `1.5e` or `1.5e+`, the bytes it
// scans again are `.`, a letter and a sign, none of which can begin a
// literal, a comment or a continuation, and the byte that stopped the match
// is stepped from a fresh match in both automata.)
#ifndef ZELK_SCANNER_STATEMENT_BOUNDARIES_H_
#define ZELK_SCANNER_STATEMENT_BOUNDARIES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "scanner/lexical_automaton.h"

namespace zelk {

namespace boundary {

// What a step of the automaton does to the line count.
enum class Mark : std::uint8_t {
  kNone,
  kLine,       // a counted newline that ends no statement: a comment's, a continuation's
  kStatement,  // a NEWLINE token: counted, and a statement ends after it
};

inline constexpr std::size_t kMaxStates = 8;
inline constexpr std::size_t kMaxGroups = 16;

struct Automaton {
  std::size_t states = 0;
  std::uint8_t start = 0;               // the state between statements
  std::array<std::uint8_t, 256> group;  // bytes that step alike share a group
  std::size_t groups = 0;
  std::array<std::array<std::uint8_t, kMaxStates>, kMaxGroups> next;
  std::array<std::array<Mark, kMaxStates>, kMaxGroups> mark;
  std::uint8_t plain = 0;  // the group of letters, which most bytes are in
};

namespace detail {

using namespace lexical;

// A step of the scanner's automaton, with a new match begun where one ends:
// at a final state, or where no arc goes on. A 0 byte is stepped as the
// bytes without a rule of their own, as the scanner steps one in the input.
constexpr std::uint8_t token_step(std::size_t state, std::size_t byte_class) {
  if (byte_class == C_END) byte_class = C_OTHER;
  if (state < kFirstFinal && kNext[state][byte_class] != kJam) return kNext[state][byte_class];
  return kNext[S_START][byte_class];
}

constexpr Mark mark_of(std::size_t state) {
  switch (kAccept[state].accept) {
    case Accept::kNewline:
      return Mark::kStatement;
    case Accept::kSkipLine:
      return Mark::kLine;
    default:
      return Mark::kNone;
  }
}

constexpr Automaton derive() {
  // Merge states that every byte sequence leads through the same marks:
  // split the states by what each class marks and where it leads, and
  // again, until no class of states splits further.
  std::array<std::uint8_t, kStateCount> id{};
  std::size_t count = 1;
  for (;;) {
    std::array<std::uint8_t, kStateCount> next_id{};
    std::size_t next_count = 0;
    for (std::size_t s = 0; s < kStateCount; ++s) {
      bool found = false;
      for (std::size_t t = 0; t < s && !found; ++t) {
        bool same = id[s] == id[t];
        for (std::size_t c = 1; c < kClassCount && same; ++c) {
          std::uint8_t a = token_step(s, c);
          std::uint8_t b = token_step(t, c);
          same = mark_of(a) == mark_of(b) && id[a] == id[b];
        }
        if (same) {
          next_id[s] = next_id[t];
          found = true;
        }
      }
      if (!found) next_id[s] = static_cast<std::uint8_t>(next_count++);
    }
    id = next_id;
    if (next_count == count) break;
    count = next_count;
  }

  Automaton a{};
  a.states = count;
  a.start = id[S_START];
  std::array<std::size_t, kMaxStates> representative{};
  for (std::size_t s = kStateCount; s-- > 0;) representative[id[s]] = s;

  // Then merge the byte classes that step every state alike.
  std::array<std::uint8_t, kClassCount> class_group{};
  for (std::size_t c = 1; c < kClassCount; ++c) {
    bool found = false;
    for (std::size_t g = 0; g < a.groups && !found; ++g) {
      bool same = true;
      for (std::size_t r = 0; r < count && same; ++r) {
        std::uint8_t t = token_step(representative[r], c);
        same = a.next[g][r] == id[t] && a.mark[g][r] == mark_of(t);
      }
      if (same) {
        class_group[c] = static_cast<std::uint8_t>(g);
        found = true;
      }
    }
    if (found) continue;
    class_group[c] = static_cast<std::uint8_t>(a.groups);
    for (std::size_t r = 0; r < count; ++r) {
      std::uint8_t t = token_step(representative[r], c);
      a.next[a.groups][r] = id[t];
      a.mark[a.groups][r] = mark_of(t);
    }
    ++a.groups;
  }
  class_group[C_END] = class_group[C_OTHER];
  for (std::size_t b = 0; b < 256; ++b) a.group[b] = class_group[kByteClass[b]];
  a.plain = a.group['a'];
  return a;
}

}  // namespace detail

inline constexpr Automaton kAutomaton = detail::derive();

static_assert(kAutomaton.states <= kMaxStates && kAutomaton.groups <= kMaxGroups);

// The scan below steps a run of plain bytes as one byte: that needs plain
// bytes to mark nothing and a second one to change nothing.
constexpr bool plain_runs_collapse() {
  for (std::size_t r = 0; r < kAutomaton.states; ++r) {
    std::uint8_t once = kAutomaton.next[kAutomaton.plain][r];
    if (kAutomaton.mark[kAutomaton.plain][r] != Mark::kNone) return false;
    if (kAutomaton.next[kAutomaton.plain][once] != once) return false;
  }
  return true;
}
static_assert(plain_runs_collapse());

// The bytes that are not plain: the ones the scan must step one by one.
struct SpecialBytes {
  std::array<unsigned char, 8> bytes{};
  std::size_t count = 0;
};
constexpr SpecialBytes special_bytes() {
  SpecialBytes s;
  for (std::size_t b = 0; b < 256; ++b) {
    if (kAutomaton.group[b] == kAutomaton.plain) continue;
    if (s.count == s.bytes.size()) return {};  // too many for the search
    s.bytes[s.count++] = static_cast<unsigned char>(b);
  }
  return s;
}
inline constexpr SpecialBytes kSpecial = special_bytes();
static_assert(kSpecial.count > 0, "the scan searches for at most 8 kinds of byte");

}  // namespace boundary

// Runs a piece of input from every state of the boundary automaton at once.
// Feed it the piece's bytes in order, in as many calls as convenient; then
// ask, for the state the piece really starts in, where that run ended, how
// many lines it counted and where its first statement boundary lies.
class BoundaryScan {
 public:
  static constexpr std::size_t kStates = boundary::kAutomaton.states;

  struct Outcome {
    std::uint8_t end_state = 0;
    std::uint32_t lines = 0;  // counted newlines in the whole piece
    bool has_boundary = false;
    // Offset, from the piece's first byte, just after the newline of the
    // first NEWLINE token; and the lines counted up to there, that newline
    // included.
    std::uint64_t boundary = 0;
    std::uint32_t lines_to_boundary = 0;
  };

  // From every state.
  BoundaryScan();
  // From `start_state` alone, for a piece whose first state is known or
  // likely: the same outcome for that state, for a fraction of the work
  // (zelk_translate_bench: BM_BoundaryScan against BM_BoundaryScan_OneState).
  explicit BoundaryScan(std::uint8_t start_state);
  // From every state up to the piece's first newline, and on from there
  // from the state between statements alone: for a piece that begins at
  // any byte of a line. It covers every state from which that newline
  // ends a statement or a comment, which is all of them but where the
  // newline lies in a literal; a piece that begins in a literal or a
  // comment (one chunk in six of c100.txt, which a scan from the state
  // between statements did not cover) is then covered too.
  struct FromFirstLine {};
  explicit BoundaryScan(FromFirstLine);

  void feed(const unsigned char* bytes, std::size_t size);
  // The same, without the vector search for the next byte that is not
  // plain; for comparing the two.
  void feed_bytewise(const unsigned char* bytes, std::size_t size);

  // Whether the scan gives the outcome from `start_state`: it ran from
  // that state, or (FromFirstLine) that state's run reached the state
  // between statements at the first newline.
  bool covers(std::uint8_t start_state) const {
    if (past_first_line_) return first_line_[start_state].outcome.end_state == outcome_[0].start;
    return runs_ == kStates || start_state == outcome_[0].start;
  }
  // The outcome from a state the scan covers.
  Outcome outcome(std::uint8_t start_state) const;
  std::uint64_t size() const { return offset_; }

 private:
  struct Run {
    std::uint8_t start = 0;
    Outcome outcome;  // end_state is the state so far
  };
  // The scan goes on from `state` alone, as from its start.
  void run_from(std::uint8_t state);
  template <bool kVector>
  void feed_any(const unsigned char* bytes, std::size_t size);
  template <bool kVector, std::size_t kRuns>
  void scan(const unsigned char* bytes, std::size_t size);
  void scan_one(const unsigned char* bytes, std::size_t size);

  std::array<Run, kStates> outcome_{};
  std::size_t runs_ = kStates;
  std::uint64_t offset_ = 0;
  // FromFirstLine: until the first newline, outcome_ has every state's
  // run; after it, first_line_ has them, to that newline included, and
  // outcome_[0] the run on from the state between statements.
  bool to_first_line_ = false;
  bool past_first_line_ = false;
  std::array<Run, kStates> first_line_{};
};

// Where a statement begins in a piece of input that begins at any byte,
// in a state not known: the first newline that ends a statement from every
// state of the automaton. Every run is between statements after it, so
// whatever the piece began in, one run over the whole input ends a
// statement there too. A run still in the literal it began in, which no
// quote has closed yet, is left out: it stands for a piece that begins in a
// literal longer than the bytes seen so far, and with it a piece without
// quotes of that kind would have no such newline at all. The newline found
// is then likely rather than sure (a piece that begins in such a literal
// is guessed wrong). Most pieces have one within a few lines: the runs
// from inside and outside a literal meet at the first `#` or `\` outside
// it, or at the first quote of the other kind.
//
// Only the first `bound` bytes are searched so; past them, or where no
// such newline lies in the piece, it gives the first statement end after the
// piece's first newline from the state between statements, which only a
// first newline inside a literal makes wrong.
class StatementStartSearch {
 public:
  // Enough for all but a few of the pieces of an input of literals of many
  // lines, with comments and continuations between them, to find a
  // newline that every run agrees on, and a small part of a chunk.
  static constexpr std::uint64_t kDefaultBound = 8192;

  explicit StatementStartSearch(std::uint64_t bound = kDefaultBound);
  // The piece's bytes, in order, in as many calls as convenient; once
  // found(), the rest is not looked at.
  void feed(const unsigned char* bytes, std::size_t size);
  // The piece ends: short of the bound, the runs' agreement is given up
  // for the first statement end after the first newline.
  void end();
  bool found() const { return found_; }
  // Once found(): just after the newline, from the piece's first byte.
  std::uint64_t boundary() const { return boundary_; }
  // Once found(): the newline ends a statement from every state, so that
  // it is one whatever state the piece began in.
  bool sure() const { return sure_; }

 private:
  // Steps every run over the `size` bytes at `bytes`, which begin at
  // offset_; true once found.
  bool search(const unsigned char* bytes, std::size_t size);
  // The same past the bound, for the run after the first newline alone.
  void past_bound(const unsigned char* bytes, std::size_t size);

  std::uint64_t bound_;
  std::uint64_t offset_ = 0;  // bytes fed so far
  bool found_ = false;
  bool sure_ = false;
  std::uint64_t boundary_ = 0;
  // The runs from each state, and those still in the literal they began in.
  std::array<std::uint8_t, BoundaryScan::kStates> state_{};
  std::uint32_t in_first_literal_ = 0;  // a bit a run
  // The run from the state between statements after the piece's first
  // newline, once there is one, and its first statement end.
  bool past_first_newline_ = false;
  std::uint8_t line_state_ = 0;
  bool line_found_ = false;
  std::uint64_t line_boundary_ = 0;
  // Past the bound: the run after the first newline alone, its bytes from
  // rest_from_ on.
  bool resting_ = false;
  BoundaryScan rest_{boundary::kAutomaton.start};
  std::uint64_t rest_from_ = 0;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_STATEMENT_BOUNDARIES_H_
