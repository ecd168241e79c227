#include "parser/statement_fast_path.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "parser/grammar.h"
#include "parser/number_format.h"
#include "scanner/byte_ranges.h"
#include "scanner/lexical_automaton.h"
#include "scanner/scanner.h"

namespace zelk {
namespace {

using lexical::kByteClass;

// Deeper nesting goes to the exact parser, whose stack is far from its
// limit below this.
constexpr std::size_t kMaxDepth = 64;

bool begins_name(unsigned char c) { return lexical::kStartStep[c] == lexical::S_IDENT; }

// The bytes that keep a name going, from the automaton itself, the digits,
// and the bytes of a literal's text that are copied as they are (all but
// either quote, `]`, which is doubled, a backslash and 0). Their runs are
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
  for (char c : {'"', '\'', ']', '\\', '\0'}) text[static_cast<unsigned char>(c)] = false;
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

// Skips what skip_space skips, and returns the class of the byte it stops
// at, or C_END where skip_space fails. One blank, the usual gap between
// tokens, is stepped over without a branch: the classes of a byte and the
// next are looked up together and the blank chooses between them (cachegrind
// --branch-sim=yes on the benchmark corpus: the end of a blank loop is a
// mispredicted branch at most tokens).
std::uint8_t next_class(const unsigned char*& p, std::uint32_t& lines, const unsigned char*& stuck) {
  std::uint8_t first = kByteClass[p[0]];
  std::uint8_t second = kByteClass[p[1]];
  bool blank = first == lexical::C_BLANK;
  p += blank ? 1 : 0;
  std::uint8_t c = blank ? second : first;
  if (c == lexical::C_BLANK || c == lexical::C_HASH || c == lexical::C_BACKSLASH) [[unlikely]] {
    const unsigned char* q = skip_space(p, lines, stuck);
    if (q == nullptr) {
      p = stuck;
      return lexical::C_END;
    }
    p = q;
    c = kByteClass[*p];
  }
  return c;
}

const unsigned char* name_end(const unsigned char* p) { return run_end<kNameBytes>(p); }

// The end of the number at `p`, or null where the scanner would make it
// less than what is written (`1.`, `1.5e`, `1.5e+`) or more tokens, with
// `stuck` at the byte that decided it.
const unsigned char* number_end(const unsigned char* p, const unsigned char*& stuck) {
  const unsigned char* q = run_end<kDigits>(p);
  if (*q != '.') return q;
  if (!is_digit(q[1])) {
    stuck = q + 1;
    return nullptr;
  }
  q = run_end<kDigits>(q + 2);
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
  template <std::size_t N>
  void put(const char (&text)[N]) {
    std::memcpy(p_, text, N - 1);
    p_ += N - 1;
  }
  void put(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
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
  void put_run(const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) std::memcpy(p_ + i, bytes + i, 16);
    p_ += n;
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
//
// `binding` decides completions in one comparison: an operator X on the
// stack is completed before an operator Y is read on when X's level is
// higher, or the same and Y groups to the left; with binding(X) twice X's
// level, that is binding(X) > 2 * level(Y) - 1 + (Y groups to the right).
// A parenthesis and the stack's bottom have binding 0, which nothing
// completes.
struct Pending {
  enum Kind : std::uint8_t { kOperator, kParen, kCall, kBottom };
  std::uint8_t binding;
  Kind kind;
  const StatementFastPath::Operator* op;  // kOperator
  const unsigned char* name;              // kCall
  std::size_t name_size;
};

constexpr std::uint8_t binding_of(const StatementFastPath::Operator& op) {
  return static_cast<std::uint8_t>(2 * op.level);
}
constexpr int threshold_of(std::uint8_t level, bool right) { return 2 * level - 1 + (right ? 1 : 0); }

std::int32_t wrapping_increment(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1U);
}

}  // namespace

char* NumberCache::print(const unsigned char* text, std::size_t size, char* out) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, text, 8);
  std::memcpy(&high, text + 8, 8);
  // Only the number's own bytes count.
  if (size < 8) {
    low &= (std::uint64_t{1} << (8 * size)) - 1;
    high = 0;
  } else if (size < 16) {
    high &= (std::uint64_t{1} << (8 * (size - 8))) - 1;
  }
  std::uint64_t h = (low * 0x9E3779B97F4A7C15ULL) ^ (high * 0xC2B2AE3D27D4EB4FULL) ^ size;
  Entry& e = entries_[(h >> 40) % kEntries];
  if (e.size == size && e.low == low && e.high == high) {
    std::memcpy(out, e.printed, sizeof e.printed);
    return out + e.printed_size;
  }
  char* end = format_exponent(
      static_cast<float>(convert_number(std::string_view(reinterpret_cast<const char*>(text), size))), out);
  auto printed = static_cast<std::size_t>(end - out);
  if (printed <= sizeof e.printed) {
    e = {low, high, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(printed), {}};
    std::memcpy(e.printed, out, printed);
  }
  return end;
}

namespace {

StatementFastPath::Operator padded(std::string_view text, int level, bool right, bool comma) {
  StatementFastPath::Operator op;
  // A longer text would be cut; the grammar has none.
  op.size = static_cast<std::uint8_t>(std::min(text.size(), op.text.size()));
  if (op.size != 0) std::memcpy(op.text.data(), text.data(), op.size);
  op.level = static_cast<std::uint8_t>(level);
  op.right = right;
  op.comma = comma;
  return op;
}

}  // namespace

StatementFastPath::StatementFastPath() {
  for (const Rule& r : kRules) {
    if (r.lhs != EXPR) continue;
    if (r.length == 3 && r.rhs[0] == EXPR && r.rhs[2] == EXPR && is_terminal(r.rhs[1])) {
      Precedence p = token_precedence(r.rhs[1]);
      binary_[static_cast<std::size_t>(terminal_index(r.rhs[1]))] =
          padded(r.text, p.level, p.assoc == Assoc::kRight, r.action == RuleAction::kComma);
    } else if (r.length == 2 && r.rhs[1] == EXPR && (r.rhs[0] == MINUS || r.rhs[0] == NOT)) {
      (r.rhs[0] == MINUS ? negate_ : logical_not_) = padded(r.text, rule_precedence(r).level, false, false);
    }
  }
  Precedence dot = token_precedence(DOT);
  dot_level_ = static_cast<std::uint8_t>(dot.level);
  dot_right_ = dot.assoc == Assoc::kRight;
}

bool StatementFastPath::translate(const unsigned char* bytes, const unsigned char* end, char* out,
                                  const char* limit, Result& result, NumberCache* numbers) const {
  using namespace lexical;
  Writer w(out, limit);
  // Where a give-up is decided by the byte at `at`: whether that is the
  // first end mark, every byte before it having been taken.
  result.cut = false;
  auto give_up_at = [&](const unsigned char* at) {
    result.cut = at == end;
    return false;
  };
  const unsigned char* stuck = nullptr;  // where skip_space gave up
  std::array<Pending, kMaxDepth> stack;
  stack[0] = {0, Pending::kBottom, nullptr, nullptr, 0};
  std::size_t depth = 1;
  std::int32_t args = 1;  // always 1 where a statement begins
  const unsigned char* target = nullptr;
  std::size_t target_size = 0;

  // Completes the operators on top of the stack that bind tighter than a
  // following operator of `level` (all of them for level 0), as the exact
  // parser reduces before it reads on.
  auto complete = [&](int threshold) {
    while (stack[depth - 1].binding > threshold) {
      const Operator* op = stack[depth - 1].op;
      if (op->comma) {
        args = wrapping_increment(args);
      } else {
        if (!w.room(op->text.size())) return false;
        w.put_padded(op->text, op->size);
      }
      --depth;
    }
    return true;
  };
  auto push = [&](Pending p) {
    if (depth == kMaxDepth) return false;
    stack[depth++] = p;
    return true;
  };

  std::uint32_t lines = 1;  // the statement's own newline, and those it joins
  const unsigned char* p = skip_space(bytes, lines, stuck);
  if (p == nullptr) return give_up_at(stuck);
  if (*p == '\n') {  // an empty line
    result = {static_cast<std::size_t>(p + 1 - bytes), lines, out};
    return true;
  }
  if (begins_name(*p)) {
    // An assignment: a name, then `=` that does not begin `==`.
    const unsigned char* q = name_end(p);
    std::uint32_t more = 0;
    const unsigned char* r = skip_space(q, more, stuck);
    if (r == nullptr) return give_up_at(stuck);
    if (r[0] == '=' && r[1] != '=') {
      target = p;
      target_size = static_cast<std::size_t>(q - p);
      p = r + 1;
      lines += more;
    }
  }

  for (;;) {
    // An operand is expected.
    switch (next_class(p, lines, stuck)) {
      case C_LETTER:
      case C_E: {
        const unsigned char* q = name_end(p);
        auto size = static_cast<std::size_t>(q - p);
        std::uint32_t more = 0;
        const unsigned char* r = skip_space(q, more, stuck);
        if (r == nullptr) return give_up_at(stuck);
        if (*r == '(') {
          r = skip_space(r + 1, more, stuck);
          if (r == nullptr) return give_up_at(stuck);
          lines += more;
          if (*r == ')') {
            if (!w.room(size + kPieceSlack)) return false;
            w.put("EXEC[");
            w.put_name(p, size);
            w.put(",0]");
            args = 1;
            p = r + 1;
            break;
          }
          if (!push({0, Pending::kCall, nullptr, p, size})) return false;
          p = r;
          continue;
        }
        if (!w.room(size + kPieceSlack)) return false;
        w.put("VAR[");
        w.put_name(p, size);
        w.put(']');
        p = q;
        break;
      }
      case C_DOT:
        if (!is_digit(p[1])) return give_up_at(p + 1);
        [[fallthrough]];
      case C_DIGIT: {
        const unsigned char* q = number_end(p, stuck);
        if (q == nullptr) return give_up_at(stuck);
        if (!w.room(kMaxNumberText + kPieceSlack)) return false;
        w.put("NUM[");
        auto size = static_cast<std::size_t>(q - p);
        if (numbers != nullptr && size <= 16) {
          w.put_printed(numbers->print(p, size, w.end()));
        } else {
          w.put_number(convert_number(std::string_view(reinterpret_cast<const char*>(p), size)));
        }
        w.put(']');
        p = q;
        break;
      }
      case C_DQUOTE:
      case C_SQUOTE: {
        // A literal that closes on its line: its text as written, each `]`
        // doubled; in a double-quoted one a backslash keeps the byte after
        // it.
        const unsigned char quote = *p;
        const bool escapes = quote == '"';
        if (!w.room(kPieceSlack)) return false;
        w.put(escapes ? "STR[" : "QSTR[");
        const unsigned char* q = p + 1;
        for (;;) {
          const unsigned char* run = q;
          q = run_end<kLiteralText>(q);
          auto n = static_cast<std::size_t>(q - run);
          if (!w.room(n + 4 + kPieceSlack)) return false;
          w.put_run(run, n);
          unsigned char c = *q;
          if (c == quote) break;
          if (c == 0) return give_up_at(q);
          if (c == '\\' && escapes) {
            if (q[1] == 0) return give_up_at(q + 1);
            w.put(static_cast<char>(c));
            c = *++q;
          }
          w.put(static_cast<char>(c));
          if (c == ']') w.put(']');
          ++q;
        }
        w.put(']');
        p = q + 1;
        break;
      }
      case C_LPAREN:
        if (!push({0, Pending::kParen, nullptr, nullptr, 0})) return false;
        ++p;
        continue;
      case C_MINUS:
        if (!push({binding_of(negate_), Pending::kOperator, &negate_, nullptr, 0})) return false;
        ++p;
        continue;
      case C_BANG:
        if (p[1] == '=' || !push({binding_of(logical_not_), Pending::kOperator, &logical_not_, nullptr, 0}))
          return false;
        ++p;
        continue;
      default:
        return give_up_at(p);
    }

    // An operator is expected, as often as postfix calls follow.
    for (;;) {
      std::uint8_t c = next_class(p, lines, stuck);
      const OperatorToken t = kOperatorTokens[c][kByteClass[p[1]]];
      if (const Operator* op = &binary_[t.index]; op->level != 0 && t.length != 0) [[likely]] {
        if (!complete(threshold_of(op->level, op->right)) ||
            !push({binding_of(*op), Pending::kOperator, op, nullptr, 0}))
          return false;
        p += t.length;
        break;
      }
      switch (c) {
        case C_DOT: {
          // A call in the postfix form; `.5` would be a number.
          if (is_digit(p[1]) || !complete(threshold_of(dot_level_, dot_right_))) return false;
          const unsigned char* q = skip_space(p + 1, lines, stuck);
          if (q == nullptr) return give_up_at(stuck);
          if (!begins_name(*q)) return give_up_at(q);
          const unsigned char* e = name_end(q);
          auto size = static_cast<std::size_t>(e - q);
          if (!w.room(size + kPieceSlack)) return false;
          w.put("EXEC[");
          w.put_name(q, size);
          w.put(',');
          w.put_count(args);
          w.put(']');
          args = 1;
          p = e;
          continue;
        }
        case C_RPAREN: {
          if (!complete(0) || stack[depth - 1].kind == Pending::kBottom) return false;
          const Pending& open = stack[--depth];
          if (open.kind == Pending::kCall) {
            if (!w.room(open.name_size + kPieceSlack)) return false;
            w.put("EXEC[");
            w.put_name(open.name, open.name_size);
            w.put(',');
            w.put_count(args);
            w.put(']');
            args = 1;
          }
          ++p;
          continue;
        }
        case C_NEWLINE:
          if (!complete(0) || depth != 1) return false;
          if (!w.room(target_size + kPieceSlack)) return false;
          if (target != nullptr) {
            w.put("=>");
            w.put_name(target, target_size);
          }
          w.put('\n');
          result = {static_cast<std::size_t>(p + 1 - bytes), lines, w.end()};
          return true;
        default:
          return give_up_at(p);
      }
    }
  }
}

}  // namespace zelk
