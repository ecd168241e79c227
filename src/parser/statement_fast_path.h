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
#ifndef ZELK_PARSER_STATEMENT_FAST_PATH_H_
#define ZELK_PARSER_STATEMENT_FAST_PATH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelk {

// The printed form of numbers met lately, by their text: a statement's
// numbers come back in the statements after it (loop bounds, constants),
// and converting and printing one costs more than the rest of its
// statement (zelk_translate_bench, BM_Translate_200Names). Direct-mapped;
// a number of more than 16 bytes is not kept.
class NumberCache {
 public:
  static constexpr std::size_t kEntries = 16384;
  // The printed form of the number `text` (at most 16 bytes, which may be
  // loaded 16 at a time from `text`), into `out`; its end.
  char* print(const unsigned char* text, std::size_t size, char* out);

 private:
  struct Entry {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint8_t size = 0;  // 0: empty
    std::uint8_t printed_size = 0;
    char printed[14] = {};
  };
  std::array<Entry, kEntries> entries_{};
};

class StatementFastPath {
 public:
  // The operators' texts, levels and grouping come from the grammar table.
  StatementFastPath();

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

  // What an operator token does when the statement completes it.
  struct Operator {
    // Printed when it is completed, none for a comma; zero-padded, so that
    // it is copied with one fixed-size move.
    std::array<char, 32> text{};
    std::uint8_t size = 0;
    std::uint8_t level = 0;
    bool right = false;  // groups to the right
    bool comma = false;  // adds an operand to the count instead of printing
  };

 private:
  // Binary operators by the terminal index of their token (level 0 for the
  // other tokens), and the two prefix operators.
  std::array<Operator, 64> binary_{};
  Operator negate_;
  Operator logical_not_;
  std::uint8_t dot_level_ = 0;
  bool dot_right_ = false;
};

}  // namespace zelk

#endif  // ZELK_PARSER_STATEMENT_FAST_PATH_H_
