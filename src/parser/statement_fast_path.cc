#include "parser/statement_fast_path.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "format/number_format.h"
#include "format/output_format.h"
#include "parser/grammar.h"
#include "scanner/byte_block.h"
#include "scanner/byte_ranges.h"
#include "scanner/input_buffer.h"
#include "scanner/lexical_automaton.h"
#include "scanner/number_value.h"
#include "scanner/zelk_assert.h"

namespace zelk {
namespace {

using lexical::kByteClass;

static_assert(StatementFastPath::kReadsPast <= InputBuffer::kSlack,
              "the fast path reads further past the end marks than the input buffer's slack holds");

// Deeper nesting goes to the exact parser, whose stack is far from its
// limit below this.
constexpr std::size_t kMaxDepth = 64;

bool begins_name(unsigned char c) { return lexical::kStartStep[c] == lexical::S_IDENT; }

// The bytes that keep a name going, from the automaton itself, the digits,
// and the bytes of a literal's text that are copied as they are (all but
// either quote, the doubled byte, a backslash and 0). Their runs are
// measured sixteen bytes a load (cachegrind --branch-sim=yes on the
// benchmark corpus: a tenth of the fast path's instructions went to
// stepping names eight bytes at a time, and the end of a byte loop is a
// mispredicted branch at many literals); the input buffer's slack holds
// what such a load reads past the end marks.
constexpr ByteRanges kNameBytes =
    byte_ranges(lexical::kStayTables.stays[lexical::kStayTables.row[lexical::S_IDENT]]);
constexpr std::array<bool, 256> make_digits() {
  std::array<bool, 256> digit{};
  for (unsigned b = 0; b < 256; ++b) digit[b] = kByteClass[b] == lexical::C_DIGIT;
  return digit;
}
constexpr ByteRanges kDigits = byte_ranges(make_digits());
bool is_digit(unsigned char c) { return kDigits.member[c]; }
constexpr std::array<bool, 256> make_literal_text() {
  std::array<bool, 256> text{};
  text.fill(true);
  for (char c : {'"', '\'', output_format::kDoubled, '\\', '\0'}) text[static_cast<unsigned char>(c)] = false;
  return text;
}
constexpr ByteRanges kLiteralText = byte_ranges(make_literal_text());

const unsigned char* skip_blanks(const unsigned char* p) {
  while (kByteClass[*p] == lexical::C_BLANK) ++p;
  return p;
}

// Skips blanks, and the comments and continuations that join a statement
// to the next line, counting their newlines; null where a comment or a
// backslash does not end as the scanner would end it here (no newline in
// the bytes buffered, or a backslash before anything but a newline), with
// `stuck` at the byte that decided it.
const unsigned char* skip_space(const unsigned char* p, std::uint32_t& lines, const unsigned char*& stuck) {
  for (;;) {
    p = skip_blanks(p);
    if (*p == '#') {
      do {
        if (*++p == 0) {
          stuck = p;
          return nullptr;
        }
      } while (*p != '\n');
      ++p;
      ++lines;
    } else if (*p == '\\') {
      if (p[1] != '\n') {
        stuck = p + 1;
        return nullptr;
      }
      p += 2;
      ++lines;
    } else {
      return p;
    }
  }
}

// The classes of the bytes that skip_space steps over or decides on.
constexpr std::uint64_t kSpaceClasses = (std::uint64_t{1} << lexical::C_BLANK) |
                                        (std::uint64_t{1} << lexical::C_HASH) |
                                        (std::uint64_t{1} << lexical::C_BACKSLASH);
static_assert(lexical::kClassCount <= 64);

// The bytes of the automaton's class of blanks, which next_class compares
// itself.
constexpr bool kBlankBytes = [] {
  for (unsigned b = 0; b < 256; ++b) {
    if ((kByteClass[b] == lexical::C_BLANK) != (b == ' ' || b == '\t')) return false;
  }
  return true;
}();
static_assert(kBlankBytes, "next_class compares the blank bytes themselves");

// Skips what skip_space skips, and returns the class of the byte it stops
// at, or C_END where skip_space fails, with `p` at the byte that decided
// it. One blank, the usual gap between tokens, is stepped over without a
// loop: the classes of a byte and the next are looked up together and the
// blank chooses between them (cachegrind
// --branch-sim=yes on the benchmark corpus: the end of a blank loop is a
// mispredicted branch at most tokens).
//
// The choices are written as choices: written as masks, they cut
// cachegrind's simulated mispredicts (from 0.32 to 0.26 a byte, with the
// completions below done without a branch), but the compiler then made
// every token wait on the class lookups, and ZELK_THREADS=1 took 45% longer
// on a file of one statement repeated and no less on c100.txt.
//
// The blank is found by comparing the byte with the blanks rather than by
// its class, so that where the guess at it is wrong, that is found out a
// table load sooner (bench/run.sh fastpath on c100.txt: 2-3% less time).
[[gnu::always_inline]] inline std::uint8_t next_class(const unsigned char*& p, std::uint32_t& lines) {
  std::uint8_t first = kByteClass[p[0]];
  std::uint8_t second = kByteClass[p[1]];
  bool blank = (p[0] == ' ') | (p[0] == '\t');
  p += blank ? 1 : 0;
  std::uint8_t c = blank ? second : first;
  if (c == lexical::C_BLANK || c == lexical::C_HASH || c == lexical::C_BACKSLASH) [[unlikely]] {
    std::uint32_t more = 0;
    const unsigned char* stuck = nullptr;
    const unsigned char* q = skip_space(p, more, stuck);
    if (q == nullptr) {
      p = stuck;
      return lexical::C_END;
    }
    lines += more;
    p = q;
    c = kByteClass[*p];
  }
  return static_cast<std::uint8_t>(c);
}

const unsigned char* name_end(const unsigned char* p) { return run_end<kNameBytes>(p); }

constexpr std::array<bool, 256> make_blanks() {
  std::array<bool, 256> blank{};
  for (unsigned b = 0; b < 256; ++b) blank[b] = kByteClass[b] == lexical::C_BLANK;
  return blank;
}
constexpr ByteRanges kBlanks = byte_ranges(make_blanks());

// The end of the name at `p` (`end`), and what next_class gives after it
// (`after` at the byte it stops at). A name shorter than sixteen bytes and the one blank that may follow it
// are both found in the load that measures the name, so that the blank costs neither a branch nor a load
// after the name's end (bench/run.sh fastpath on c100.txt).
[[gnu::always_inline]] inline std::uint8_t name_and_next_class(const unsigned char* p,
                                                               const unsigned char*& end,
                                                               const unsigned char*& after,
                                                               std::uint32_t& lines) {
  const Bytes16 v = Bytes16::load(p);
  unsigned names = members<kNameBytes>(v);
  unsigned blanks = members<kBlanks>(v);
  auto run = static_cast<unsigned>(std::countr_zero(~names | 0x10000U));
  if (run < 16) [[likely]] {
    end = p + run;
    const unsigned char* r = end + ((blanks >> run) & 1U);
    std::uint8_t c = kByteClass[*r];
    if (((kSpaceClasses >> c) & 1U) != 0) [[unlikely]] {
      c = next_class(r, lines);
    }
    after = r;
    return c;
  }
  end = name_end(p);
  after = end;
  return next_class(after, lines);
}

// The end of the number at `p`, or null where the scanner would make it
// less than what is written (`1.`, `1.5e`, `1.5e+`) or more tokens, with
// `stuck` at the byte that decided it.
//
// The fraction's digits are measured whether or not there is a fraction,
// and the point chooses between the two ends: integers and decimals come
// mixed, and the test of the point missed its guess at many numbers.
const unsigned char* number_end(const unsigned char* p, const unsigned char*& stuck) {
  const unsigned char* q = run_end<kDigits>(p);
  const bool point = *q == '.';
  if (point && !is_digit(q[1])) [[unlikely]] {
    stuck = q + 1;
    return nullptr;
  }
  // After a point the fraction is at least one digit; without one, the
  // byte at q + 1 may be past the end marks but within the slack, and the
  // run measured from it is not used.
  const unsigned char* fraction_end = run_end<kDigits>(q + 1);
  q = point ? fraction_end : q;
  if (!point) return q;
  if (*q == 'e' || *q == 'E') {
    const unsigned char* r = q + 1;
    if (*r == '+' || *r == '-') ++r;
    if (!is_digit(*r)) {
      stuck = r;
      return nullptr;
    }
    q = run_end<kDigits>(r + 1);
  }
  return q;
}

// A literal's text in the 32 bytes after its opening quote, found without a
// branch on its bytes: where its closing quote is (`size`, the text and the
// quote), and where its one doubled byte is (`doubled`; the size less one
// where there is none). `size` is 0 where the literal does not close in the
// window, or its text holds a 0 or more than one doubled byte: the byte loop
// below then takes it. In a double-quoted literal, a quote after an odd run
// of backslashes is escaped, which the carries of an addition find for all
// runs at once. Literals of up to 31 bytes are 99.95% of c100.txt's, and the
// loop's exit missed its guess at most of them (bench/run.sh fastpath).
struct Window {
  unsigned size = 0;
  unsigned doubled = 0;
};
std::uint32_t window_mask(const Bytes16& a, const Bytes16& b, char c) {
  const Bytes16 v = Bytes16::splat(static_cast<unsigned char>(c));
  return equal(a, v).mask() | (equal(b, v).mask() << 16);
}
// The bytes of 32 that an odd run of backslashes before them escapes.
std::uint64_t escaped_by(std::uint64_t backslashes) {
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  const std::uint64_t starts = backslashes & ~(backslashes << 1);
  // Adding a run's first bit carries through the run to the byte after it.
  const std::uint64_t even_ends = (backslashes + (starts & kEven)) & ~backslashes;
  const std::uint64_t odd_ends = (backslashes + (starts & ~kEven)) & ~backslashes;
  return (even_ends & ~kEven) | (odd_ends & kEven);
}
Window literal_window(const unsigned char* q, unsigned char quote, bool escapes) {
  const Bytes16 a = Bytes16::load(q);
  const Bytes16 b = Bytes16::load(q + 16);
  const std::uint32_t backslashes = window_mask(a, b, '\\') & (0U - static_cast<std::uint32_t>(escapes));
  const std::uint64_t closes =
      window_mask(a, b, static_cast<char>(quote)) & ~escaped_by(backslashes) & 0xFFFFFFFFULL;
  const auto n = static_cast<unsigned>(std::countr_zero(closes | (std::uint64_t{1} << 32)));
  const std::uint64_t before = (std::uint64_t{1} << n) - 1;
  const std::uint64_t zeros = window_mask(a, b, '\0') & before;
  const std::uint64_t doubled = window_mask(a, b, output_format::kDoubled) & before;
  const bool taken = n < 32 && zeros == 0 && (doubled & (doubled - 1)) == 0;
  Window w;
  w.size = taken ? n + 1 : 0;
  w.doubled = static_cast<unsigned>(std::countr_zero(doubled | (std::uint64_t{1} << n)));
  return w;
}

// The output, written forward, within its limit. Fixed texts are copied
// with their length known, which the compiler turns into a store or two;
// a name of up to 16 bytes is copied as 16 (the input buffer's slack and
// kPieceSlack make room for that), where a copy of its exact length would
// spend a mispredicted branch on choosing its method (zelk_translate_bench,
// BM_Translate_200Names).
class Writer {
 public:
  Writer(char* out, const char* limit) : p_(out), limit_(limit) {}
  bool room(std::size_t n) const { return static_cast<std::size_t>(limit_ - p_) >= n; }
  void put(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // Copies all 32 bytes of `text` and keeps `n` of them.
  void put_padded(const std::array<char, 32>& text, std::size_t n) {
    std::memcpy(p_, text.data(), text.size());
    p_ += n;
  }
  void put_name(const unsigned char* name, std::size_t n) {
    if (n <= 16) [[likely]] {
      std::memcpy(p_, name, 16);
    } else {
      std::memcpy(p_, name, n);
    }
    p_ += n;
  }
  // Sixteen bytes a move, so that a short run costs no call of memcpy
  // (callgrind on the benchmark corpus: a call for every piece of a
  // literal); it writes up to 15 bytes past the run, within kPieceSlack,
  // and reads as far past it, within the input buffer's slack.
  // The first move is made whatever the run's length, as most runs are
  // shorter (the loop's end missed its guess at most literals).
  void put_run(const unsigned char* bytes, std::size_t n) {
    std::memcpy(p_, bytes, 16);
    if (n > 16) [[unlikely]] {
      for (std::size_t i = 16; i < n; i += 16) std::memcpy(p_ + i, bytes + i, 16);
    }
    p_ += n;
  }
  // The n bytes of a literal's text at `bytes`, the one at `doubled` twice
  // (none where doubled == n): two moves of 32 bytes, the second from the
  // doubled byte on, one place further. It writes up to 64 bytes and reads
  // as far past `bytes`.
  void put_literal_window(const unsigned char* bytes, unsigned n, unsigned doubled) {
    std::memcpy(p_, bytes, 32);
    std::memcpy(p_ + doubled + 1, bytes + doubled, 32);
    p_ += n + (doubled < n ? 1 : 0);
  }
  void put(char c) { *p_++ = c; }
  void put_count(std::int32_t n) {
    if (n >= 0 && n < 10) [[likely]] {
      put(static_cast<char>('0' + n));
    } else {
      p_ = std::to_chars(p_, p_ + 11, n).ptr;
    }
  }
  void put_number(double value) { p_ = format_exponent(static_cast<float>(value), p_); }
  void put_printed(char* end) { p_ = end; }
  // Takes back what was written since `at` unless `keep`, by a mask, which
  // the compiler keeps from making a branch of.
  void keep_if(char* at, bool keep) {
    std::uintptr_t mask = keep ? ~std::uintptr_t{0} : 0;
    p_ = at + (static_cast<std::uintptr_t>(p_ - at) & mask);
  }
  char* end() const { return p_; }

 private:
  char* p_;
  const char* limit_;
};

// The token that the scanner matches where a byte of class c0 is followed
// by one of class c1, and its length, from the automaton itself; length 0
// where that is no operator or punctuation token. The operator position
// reads a binary operator from this without a branch on which one it is.
struct OperatorToken {
  std::uint8_t index = 0;  // terminal_index of the token
  std::uint8_t length = 0;
};
using OperatorTokens = std::array<std::array<OperatorToken, lexical::kClassCount>, lexical::kClassCount>;
constexpr OperatorTokens make_operator_tokens() {
  using namespace lexical;
  OperatorTokens t{};
  for (std::size_t c0 = 0; c0 < kClassCount; ++c0) {
    for (std::size_t c1 = 0; c1 < kClassCount; ++c1) {
      std::uint8_t state = kNext[S_START][c0];
      if (state == kJam || state == kZero) continue;
      std::uint8_t length = 1;
      if (state < kFirstFinal) {
        std::uint8_t next = kNext[state][c1];
        if (next != kJam && next != kZero) {
          // Only a final state ends an operator of two bytes; any other
          // match goes on (a number after `.`, a name).
          if (next < kFirstFinal) continue;
          state = next;
          length = 2;
        }
      }
      if (kAccept[state].accept != Accept::kToken) continue;
      t[c0][c1] = {static_cast<std::uint8_t>(terminal_index(kAccept[state].kind)), length};
    }
  }
  return t;
}
constexpr OperatorTokens kOperatorTokens = make_operator_tokens();

// The longest fixed piece, EXEC[...,count] without its name.
constexpr std::size_t kPieceSlack = 24;

// An operator waiting for its right operand, or an open parenthesis.
struct Pending {
  enum Kind : std::uint8_t { kOperator, kParen, kCall, kBottom };
  // The right binding of the operator (StatementFastPath::Operator); 0 for
  // a parenthesis and the stack's bottom, which nothing completes.
  std::uint8_t right;
  Kind kind;
  std::uint8_t op;  // StatementFastPath's operator index; kNoOperator for the others
  std::uint32_t name_size;
  const unsigned char* name;  // kCall
};

constexpr StatementFastPath::Operator padded(std::string_view text, int level, bool right, bool comma) {
  StatementFastPath::Operator op;
  // A longer text would be cut; the grammar has none.
  op.size = static_cast<std::uint8_t>(std::min(text.size(), op.text.size()));
  for (std::size_t i = 0; i < op.size; ++i) op.text[i] = text[i];
  op.left = static_cast<std::uint8_t>(2 * level + (right ? 1 : 0));
  op.right = static_cast<std::uint8_t>(2 * level);
  op.comma = comma;
  return op;
}

}  // namespace

constexpr StatementFastPath::Tables StatementFastPath::make_tables() {
  Tables t;
  auto& ops = t.ops;
  for (const Rule& r : kRules) {
    if (r.lhs != EXPR) continue;
    if (r.length == 3 && r.rhs[0] == EXPR && r.rhs[2] == EXPR && is_terminal(r.rhs[1])) {
      Precedence p = token_precedence(r.rhs[1]);
      ops[static_cast<std::size_t>(terminal_index(r.rhs[1]))] =
          padded(r.text, p.level, p.assoc == Assoc::kRight, r.action == RuleAction::kComma);
    } else if (r.length == 2 && r.rhs[1] == EXPR && (r.rhs[0] == MINUS || r.rhs[0] == NOT)) {
      ops[r.rhs[0] == MINUS ? kNegate : kNot] = padded(r.text, rule_precedence(r).level, false, false);
    }
  }
  static_assert(lexical::kClassCount <= kClasses);
  for (std::size_t c0 = 0; c0 < lexical::kClassCount; ++c0) {
    for (std::size_t c1 = 0; c1 < lexical::kClassCount; ++c1) {
      const OperatorToken token = kOperatorTokens[c0][c1];
      const Operator& op = ops[token.index];
      if (token.length != 0 && op.left != 0) {
        t.binary[c0 * kClasses + c1] = {token.index, token.length, op.left, op.right};
        if (t.first_left[c0] != 0 && t.first_left[c0] != op.left) {
          throw "binary operators that begin with the same class of byte bind differently to their left";
        }
        t.first_left[c0] = op.left;
      }
    }
  }
  Precedence dot = token_precedence(DOT);
  t.dot_left = static_cast<std::uint8_t>(2 * dot.level + (dot.assoc == Assoc::kRight ? 1 : 0));
  return t;
}

constexpr StatementFastPath::Tables StatementFastPath::kTables = make_tables();

// One statement's parse in progress: the operator-precedence parse between its
// two positions, as two steps over this state.
//
// The bindings decide completions in one comparison, as a {left, right}
// pair per operator: an operator X waiting on the stack is completed before
// an operator Y read after its right operand when right(X) >= left(Y). With
// right(X) = 2 level(X) and left(Y) = 2 level(Y) + (Y groups to the right),
// that is: X's level is higher, or the same and Y groups to the left, which
// is how the grammar's precedences resolve the exact parser's conflicts. A
// parenthesis and the stack's bottom have right binding 0, which nothing
// completes; the end of a group or statement completes everything above
// them with left binding 1.
class StatementFastPath::StatementParse {
 public:
  // `stack` has room for kMaxDepth entries; it is kept apart from the
  // rest of the state, which then stays in registers.
  StatementParse(Pending* stack, const unsigned char* p, const unsigned char* end, char* out,
                 const char* limit, NumberCache* numbers)
      : numbers_(numbers), p_(p), end_(end), w_(out, limit), bottom_(stack), top_(stack) {
    *top_ = {0, Pending::kBottom, kNoOperator, 0, nullptr};
  }

  // What a step ended on.
  enum class Step : std::uint8_t { kOperator, kOperand, kEnd, kDecline };

  // The statement from its first byte to its newline: kEnd or kDecline.
  Step statement();

  const unsigned char* position() const { return p_; }
  std::uint32_t lines() const { return lines_; }
  char* end() const { return w_.end(); }
  // After kDecline: the byte that decided it, or null where no byte did
  // (output or nesting past what the fast path holds).
  const unsigned char* stuck() const { return stuck_; }

 private:
  // Reads prefix operators, open parentheses and calls, and one operand:
  // kOperator, or kDecline.
  Step operand();
  // The name at the position: a variable or a call with no operands
  // (kOperator), or a call's name and `(`, after which an operand is
  // expected (kOperand); or kDecline.
  Step name();
  // The number, and the literal, at the position: kOperator, or kDecline.
  Step number();
  Step literal();
  // Reads an operator, a postfix call or `)` after an operand, or the
  // newline: kOperand after a binary operator, kOperator after a postfix
  // piece, kEnd at the newline, or kDecline.
  Step operator_step();

  Step decline_at(const unsigned char* at) {
    stuck_ = at;
    return Step::kDecline;
  }
  Step decline() { return decline_at(nullptr); }
  bool push(Pending p) {
    if (top_ == bottom_ + (kMaxDepth - 1)) return false;
    *++top_ = p;
    return true;
  }
  // Completes the operators on top of the stack whose right binding is at
  // least `left`, as the exact parser reduces before it reads on.
  bool complete(std::uint8_t left);
  // Prints a call of `name` with the count of operands.
  bool put_call(const unsigned char* name, std::size_t size, std::int32_t count);

  NumberCache* numbers_;
  const unsigned char* p_;
  const unsigned char* end_;  // of the bytes given
  Writer w_;
  const unsigned char* stuck_ = nullptr;
  std::uint32_t lines_ = 1;  // the statement's own newline, and those it joins
  std::int32_t args_ = 1;    // always 1 where a statement begins
  // After an operand or a postfix piece: the class of the byte at p_, the
  // blanks before it skipped (next_class), for the operator step.
  std::uint8_t next_ = 0;
  Pending* bottom_;
  Pending* top_;
};

// The loop's test is a branch. Two completions done first without one
// (the top's text copied in any case, and kept or not by the comparison)
// cut cachegrind's simulated mispredicts from 0.40 to 0.32 a byte on the
// first 5 MB of c100.txt, but made each operator wait on a chain of
// dependent loads: ZELK_THREADS=1 took as long on c100.txt and 15% longer
// on a file of one statement repeated, so they were dropped.
[[gnu::always_inline]] inline bool StatementFastPath::StatementParse::complete(std::uint8_t left) {
  while (top_->right >= left) {
    const Pending& top = *top_;
    const Operator& op = kTables.ops[top.op];
    if (op.comma) {
      args_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(args_) + 1U);
    } else {
      if (!w_.room(op.text.size())) return false;
      w_.put_padded(op.text, op.size);
    }
    --top_;
  }
  return true;
}

[[gnu::always_inline]] inline bool StatementFastPath::StatementParse::put_call(const unsigned char* name,
                                                                               std::size_t size,
                                                                               std::int32_t count) {
  if (!w_.room(size + kPieceSlack)) return false;
  w_.put(output_format::kCall);
  w_.put_name(name, size);
  w_.put(output_format::kCountSeparator);
  w_.put_count(count);
  w_.put(output_format::kClose);
  args_ = 1;
  return true;
}

[[gnu::always_inline]] inline StatementFastPath::StatementParse::Step
StatementFastPath::StatementParse::name() {
  using namespace lexical;
  const unsigned char*& p = p_;
  // `(` after the name, maybe after one blank, makes it a call; the class
  // of the byte found there is the operator step's, which then does not
  // skip the blanks again (bench/run.sh fastpath on c100.txt).
  const unsigned char* q;
  const unsigned char* r;
  const std::uint8_t after = name_and_next_class(p, q, r, lines_);
  auto size = static_cast<std::size_t>(q - p);
  if (after == C_LPAREN) {
    std::uint32_t more = 0;
    const unsigned char* stuck = nullptr;
    r = skip_space(r + 1, more, stuck);
    if (r == nullptr) return decline_at(stuck);
    lines_ += more;
    if (*r == ')') {
      if (!put_call(p, size, 0)) return decline();
      p = r + 1;
      next_ = next_class(p, lines_);
      return Step::kOperator;
    }
    if (!push({0, Pending::kCall, kNoOperator, static_cast<std::uint32_t>(size), p})) return decline();
    p = r;
    return Step::kOperand;
  }
  if (!w_.room(size + kPieceSlack)) return decline();
  w_.put(output_format::kVar);
  w_.put_name(p, size);
  w_.put(output_format::kClose);
  p = r;
  next_ = after;
  return Step::kOperator;
}

[[gnu::always_inline]] inline StatementFastPath::StatementParse::Step
StatementFastPath::StatementParse::number() {
  const unsigned char*& p = p_;
  const unsigned char* stuck = nullptr;
  const unsigned char* q = number_end(p, stuck);
  if (q == nullptr) return decline_at(stuck);
  if (!w_.room(kMaxNumberText + kPieceSlack)) return decline();
  w_.put(output_format::kNumber);
  auto size = static_cast<std::size_t>(q - p);
  if (numbers_ != nullptr && size <= NumberCache::kMaxText) {
    w_.put_printed(numbers_->print(p, size, w_.end()));
  } else {
    w_.put_number(convert_number(std::string_view(reinterpret_cast<const char*>(p), size)));
  }
  w_.put(output_format::kClose);
  p = q;
  next_ = next_class(p, lines_);
  return Step::kOperator;
}

[[gnu::always_inline]] inline StatementFastPath::StatementParse::Step
StatementFastPath::StatementParse::literal() {
  const unsigned char*& p = p_;
  // A literal that closes on its line: its text as written, each doubled
  // byte doubled; in a double-quoted one a backslash keeps the byte after
  // it.
  const unsigned char quote = *p;
  const bool escapes = quote == '"';
  if (!w_.room(kPieceSlack)) return decline();
  w_.put(escapes ? output_format::kString : output_format::kQString);
  const unsigned char* q = p + 1;
  constexpr std::size_t kWindow = 32;
  if (end_ - q >= static_cast<std::ptrdiff_t>(2 * kWindow) && w_.room(2 * kWindow + kPieceSlack)) [[likely]] {
    const Window window = literal_window(q, quote, escapes);
    if (window.size != 0) [[likely]] {
      w_.put_literal_window(q, window.size - 1, window.doubled);
      w_.put(output_format::kClose);
      p = q + window.size;
      next_ = next_class(p, lines_);
      return Step::kOperator;
    }
  }
  for (;;) {
    const unsigned char* run = q;
    q = run_end<kLiteralText>(q);
    auto n = static_cast<std::size_t>(q - run);
    if (!w_.room(n + 4 + kPieceSlack)) return decline();
    w_.put_run(run, n);
    unsigned char c = *q;
    if (c == quote) break;
    if (c == 0) return decline_at(q);
    if (c == '\\' && escapes) {
      if (q[1] == 0) return decline_at(q + 1);
      w_.put(static_cast<char>(c));
      c = *++q;
    }
    w_.put(static_cast<char>(c));
    if (c == static_cast<unsigned char>(output_format::kDoubled)) w_.put(output_format::kDoubled);
    ++q;
  }
  w_.put(output_format::kClose);
  p = q + 1;
  next_ = next_class(p, lines_);
  return Step::kOperator;
}

// What was tried in these steps and not kept, and what it measured, is in
// doc/performance.md.
[[gnu::always_inline]] inline StatementFastPath::StatementParse::Step
StatementFastPath::StatementParse::operand() {
  using namespace lexical;
  for (;;) {
    const unsigned char*& p = p_;
    switch (next_class(p, lines_)) {
      case C_LETTER:
      case C_E:
        if (const Step s = name(); s != Step::kOperand) return s;
        continue;
      case C_DOT:
        if (!is_digit(p[1])) return decline_at(p + 1);
        [[fallthrough]];
      case C_DIGIT:
        return number();
      case C_DQUOTE:
      case C_SQUOTE:
        return literal();
      case C_LPAREN:
        if (!push({0, Pending::kParen, kNoOperator, 0, nullptr})) return decline();
        ++p;
        continue;
      case C_MINUS:
        if (!push({kTables.ops[kNegate].right, Pending::kOperator, kNegate, 0, nullptr})) return decline();
        ++p;
        continue;
      case C_BANG:
        if (p[1] == '=' || !push({kTables.ops[kNot].right, Pending::kOperator, kNot, 0, nullptr}))
          return decline();
        ++p;
        continue;
      default:
        return decline_at(p);
    }
  }
}

[[gnu::always_inline]] inline StatementFastPath::StatementParse::Step
StatementFastPath::StatementParse::operator_step() {
  using namespace lexical;
  const unsigned char*& p = p_;
  const std::uint8_t c = next_;
  const BinaryStep t = kTables.binary[c * kClasses + kByteClass[p[1]]];
  if (t.left != 0) [[likely]] {
    if (!complete(kTables.first_left[c]) || !push({t.right, Pending::kOperator, t.index, 0, nullptr}))
      return decline();
    p += t.length;
    return Step::kOperand;
  }
  switch (c) {
    case C_DOT: {
      // A call in the postfix form; `.5` would be a number.
      if (is_digit(p[1]) || !complete(kTables.dot_left)) return decline();
      std::uint32_t more = 0;
      const unsigned char* stuck = nullptr;
      const unsigned char* q = skip_space(p + 1, more, stuck);
      if (q == nullptr) return decline_at(stuck);
      lines_ += more;
      if (!begins_name(*q)) return decline_at(q);
      const unsigned char* e = name_end(q);
      if (!put_call(q, static_cast<std::size_t>(e - q), args_)) return decline();
      p = e;
      next_ = next_class(p, lines_);
      return Step::kOperator;
    }
    case C_RPAREN: {
      if (!complete(1) || top_ == bottom_) return decline();
      const Pending& open = *top_--;
      if (open.kind == Pending::kCall && !put_call(open.name, open.name_size, args_)) return decline();
      ++p;
      next_ = next_class(p, lines_);
      return Step::kOperator;
    }
    case C_NEWLINE:
      if (!complete(1) || top_ != bottom_) return decline();
      ++p;
      return Step::kEnd;
    default:
      return decline_at(p);
  }
}

[[gnu::always_inline]] inline StatementFastPath::StatementParse::Step
StatementFastPath::StatementParse::statement() {
  std::uint32_t more = 0;
  const unsigned char* stuck = nullptr;
  const unsigned char* p = skip_space(p_, more, stuck);
  if (p == nullptr) return decline_at(stuck);
  lines_ += more;
  more = 0;
  if (*p == '\n') {  // an empty line
    p_ = p + 1;
    return Step::kEnd;
  }
  const unsigned char* target = nullptr;
  std::size_t target_size = 0;
  bool assign = false;
  if (begins_name(*p)) {
    // An assignment: a name, then `=` that does not begin `==`. Whether it
    // is one chooses values rather than a way on, as statements of both
    // kinds come mixed (the test missed its guess at many statements).
    // Where the bytes after the name stop next_class, the operand step
    // that reads the name again stops there too.
    const unsigned char* q;
    const unsigned char* r;
    const std::uint8_t c = name_and_next_class(p, q, r, more);
    assign = (c == lexical::C_EQUALS) & (r[1] != '=');
    target = p;
    target_size = assign ? static_cast<std::size_t>(q - p) : 0;
    p = assign ? r + 1 : p;
    lines_ += assign ? more : 0;
  }
  p_ = p;
  for (;;) {
    if (operand() == Step::kDecline) return Step::kDecline;
    Step s;
    do {
      s = operator_step();
    } while (s == Step::kOperator);
    if (s == Step::kDecline) return s;
    if (s == Step::kEnd) break;
  }
  if (!w_.room(target_size + kPieceSlack)) return decline();
  if (target != nullptr) {
    // Written in any case, and kept for an assignment.
    char* at = w_.end();
    w_.put(output_format::kAssign);
    w_.put_name(target, target_size);
    w_.keep_if(at, assign);
  }
  w_.put(output_format::kStatementEnd);
  return Step::kEnd;
}

bool StatementFastPath::translate(const unsigned char* bytes, const unsigned char* end, char* out,
                                  const char* limit, Result& result, NumberCache* numbers) const {
  RunResult run;
  translate_run(bytes, end, 0, out, limit, limit, run, numbers);
  if (run.statements == 0) {
    result.cut = run.stop == Stop::kCut;
    return false;
  }
  result = {run.taken, run.lines, run.end, false};
  return true;
}

void StatementFastPath::translate_run(const unsigned char* bytes, const unsigned char* end, std::size_t bound,
                                      char* out, const char* full, const char* limit, RunResult& run,
                                      NumberCache* numbers) const {
  run = {0, 0, 0, out, Stop::kBound};
  std::array<Pending, kMaxDepth> stack;
  const unsigned char* p = bytes;
  for (;;) {
    StatementParse t(stack.data(), p, end, run.end, limit, numbers);
    if (t.statement() == StatementParse::Step::kDecline) {
      run.stop = t.stuck() == end ? Stop::kCut : Stop::kDeclined;
      return;
    }
    p = t.position();
    run.taken = static_cast<std::size_t>(p - bytes);
    run.lines += t.lines();
    run.end = t.end();
    ++run.statements;
    if (run.taken > bound) return;
    if (run.end >= full) {
      run.stop = Stop::kFull;
      return;
    }
  }
}

}  // namespace zelk
