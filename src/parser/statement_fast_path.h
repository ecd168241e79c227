// A fast path for whole statements, in front of the exact parser.
//
// Most statements are plain: names, numbers, literals on one line, the
// operators, calls and parentheses, nested a little. For those, one pass
// over the bytes does what the scanner and the table-driven parser do
// together: an operator-precedence parse with two positions, "operand
// expected" and "operator expected", that completes each operator when
// the grammar's precedence and grouping say the exact parser would, and
// prints the same pieces in the same order. Interning a name changes
// nothing that is printed, so names are copied from the input.
//
// Anything else it hands back before any of the statement's output counts:
// a byte it does not know (a carriage return, a byte the scanner skips, a
// backslash that continues nothing), a number the scanner would split, any
// syntax error, nesting deeper than a few dozen, a statement that runs past
// the bytes buffered (so also a literal or a comment that does not end
// there). The exact parser then
// translates that statement, and remains the definition of the language.
//
// It reads at most kReadsPast bytes past the first end mark (it measures
// runs and copies names sixteen bytes a load), which the input buffer's
// slack holds: a static_assert ties the two together.
#ifndef ZELK_PARSER_STATEMENT_FAST_PATH_H_
#define ZELK_PARSER_STATEMENT_FAST_PATH_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/number_cache.h"

namespace zelk {

class StatementFastPath {
 public:
  // The operators' texts, levels and grouping come from the grammar table,
  // into tables made at compile time.
  StatementFastPath() = default;

  // The most that it reads past the first end mark after the bytes given.
  static constexpr std::size_t kReadsPast = 16;

  struct Result {
    std::size_t taken = 0;    // input bytes of the statement, its newline included
    std::uint32_t lines = 0;  // newlines counted in them: the last, and those of comments and continuations
    char* end = nullptr;      // the end of its output
    // On failure: it gave up only at `end`, having taken every byte before
    // it, so the statement goes on past the bytes given, and a scanner
    // would read on to see how.
    bool cut = false;
  };

  // Translates the statement, or the empty line, at the start of
  // [bytes, end), which the input buffer's 0 end marks follow. On success
  // its output is at [out, result.end), never past `limit`; on failure
  // nothing is taken and what was written at `out` means nothing but
  // result.cut. Numbers are printed through `numbers` when there is one.
  bool translate(const unsigned char* bytes, const unsigned char* end, char* out, const char* limit,
                 Result& result, NumberCache* numbers) const;

  // Why a run of statements ended.
  enum class Stop : std::uint8_t {
    kBound,     // the last statement taken ends more than `bound` bytes in
    kFull,      // the output has reached `full`
    kDeclined,  // the next statement is the exact parser's
    kCut,       // the next statement goes on past the bytes given (as Result::cut)
  };
  // What translate_run() took of a run of statements, and why it stopped.
  struct RunResult {
    std::size_t taken = 0;       // input bytes of the statements taken
    std::uint32_t lines = 0;     // newlines counted in them
    std::size_t statements = 0;  // statements and empty lines taken
    char* end = nullptr;         // the end of their output
    Stop stop = Stop::kBound;
  };

  // Translates statements one after another from the start of
  // [bytes, end), as translate() does each, without going back to its
  // caller between them: it stops after the first one that ends more than
  // `bound` bytes in or leaves the output at or past `full` (full <= limit),
  // and before one that it declines. Their output is at [out, run.end);
  // what was written past it means nothing.
  void translate_run(const unsigned char* bytes, const unsigned char* end, std::size_t bound, char* out,
                     const char* full, const char* limit, RunResult& run, NumberCache* numbers) const;

  // What an operator token does when the statement completes it.
  struct Operator {
    // Printed when it is completed, none for a comma; zero-padded, so that
    // it is copied with one fixed-size move.
    std::array<char, 32> text{};
    std::uint8_t size = 0;
    // Its bindings (StatementParse says how they decide); 0 for a token that
    // is no operator.
    std::uint8_t left = 0;
    std::uint8_t right = 0;
    bool comma = false;  // adds an operand to the count instead of printing
  };

 private:
  class StatementParse;

  // Binary operators by the terminal index of their token (none for the
  // other tokens), then the two prefix operators and the empty one.
  static constexpr std::uint8_t kNegate = 64;
  static constexpr std::uint8_t kNot = 65;
  static constexpr std::uint8_t kNoOperator = 66;

  // The binary operator that the bytes of classes c0 and c1 begin, at
  // [c0 * kClasses + c1]: its index in ops, its length and its bindings,
  // the left one 0 where they begin none. The operator position reads all
  // it needs of a binary operator with one load.
  struct BinaryStep {
    std::uint8_t index = 0;
    std::uint8_t length = 0;
    std::uint8_t left = 0;
    std::uint8_t right = 0;
  };
  static constexpr std::size_t kClasses = 32;  // at least the automaton's byte classes
  struct Tables {
    std::array<Operator, 67> ops{};
    std::uint8_t dot_left = 0;
    std::array<BinaryStep, kClasses * kClasses> binary{};
    // The left binding of the binary operators that a byte of class c
    // begins, at [c]; they all have the same one (checked when the table
    // is made). The completions compare it as soon as the operator's first
    // byte is known, before the pair's step above is read, so that their
    // guess is found out sooner when it was wrong (bench/run.sh fastpath on
    // c100.txt: 2% less time).
    std::array<std::uint8_t, kClasses> first_left{};
  };
  // Made at compile time from the grammar table and the lexical automaton.
  static constexpr Tables make_tables();
  static const Tables kTables;
};

}  // namespace zelk

#endif  // ZELK_PARSER_STATEMENT_FAST_PATH_H_
