// Benchmark inputs: statements of the zelk language made up from a seed.
//
// The same seed and parameters give the same bytes on every machine and with
// every standard library: the generator has its own PRNG (splitmix64) and its
// own bounded draws, and nothing here depends on std::random distributions.
//
// Every statement written is valid, so a corpus translates without a syntax
// error; what varies is its shape: assignments and bare expressions, calls
// with nested arguments, the postfix `a.f` call, arithmetic, comparison and
// logic chains, prefix `-` and `!`, parentheses, numbers in all their forms,
// double-quoted literals holding `]` and backslash escapes, single-quoted
// literals, whole-line comments, empty lines and continuation lines.
//
// Making statements up one by one is slow next to copying bytes, so a
// Generator first makes a pool of statement shapes with the names left out,
// and then writes shapes picked from the pool with names filled in: names
// stay spread over all K, and gen_corpus runs at several hundred MB/s.
//
// The operators are the grammar's: those written by name below, with the
// weights of a plain program, are checked against it at compile time, and
// a binary or prefix operator that the grammar has and they leave out is
// written too, so that a new one is in the corpus without anyone adding it
// here (with none left out, as now, the bytes are as they were).
//
// gen_corpus.cc writes a corpus to standard output; translate_bench.cc makes
// one in memory. Both need the project's headers (src/), and nothing to
// link.
#ifndef ZELK_BENCH_CORPUS_H_
#define ZELK_BENCH_CORPUS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "parser/grammar.h"
#include "scanner/token_spellings.h"

namespace zelk_bench {

// A few operator spellings.
struct Operators {
  std::array<std::string_view, 32> text{};
  std::uint32_t size = 0;

  constexpr bool has(std::string_view s) const {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (text[i] == s) return true;
    }
    return false;
  }
  constexpr void add(std::string_view s) {
    if (!has(s)) text[size++] = s;
  }
};

// The spellings of the grammar's operators that print a fixed text: binary
// (`expr OP expr`) or prefix (`OP expr`) ones.
constexpr Operators grammar_operators(bool prefix) {
  Operators ops;
  for (const zelk::Rule& r : zelk::kRules) {
    if (r.lhs != zelk::EXPR || r.action != zelk::RuleAction::kText) continue;
    int token = -1;
    if (prefix && r.length == 2 && r.rhs[1] == zelk::EXPR) token = r.rhs[0];
    if (!prefix && r.length == 3 && r.rhs[0] == zelk::EXPR && r.rhs[2] == zelk::EXPR) token = r.rhs[1];
    if (token < 0 || !zelk::is_terminal(token)) continue;
    for (const zelk::lexical::TokenSpelling& s : zelk::lexical::kTokenSpellings) {
      if (s.kind == token) ops.add(s.text());
    }
  }
  return ops;
}

// The operators the shapes write by name; a spelling written twice is
// drawn twice as often.
inline constexpr std::string_view kArithmeticOps[] = {"+", "-", "*", "/", "+", "*"};
inline constexpr std::string_view kComparisonOps[] = {"==", "!=", "<>", "<", "<=", ">", ">="};
inline constexpr std::string_view kLogicOps[] = {"&&", "||"};
inline constexpr std::string_view kPrefixOps[] = {"-", "!"};

// The grammar's operators that the shapes do not write by name.
constexpr Operators other_operators(bool prefix) {
  Operators named;
  if (prefix) {
    for (std::string_view s : kPrefixOps) named.add(s);
  } else {
    for (std::string_view s : kArithmeticOps) named.add(s);
    for (std::string_view s : kComparisonOps) named.add(s);
    for (std::string_view s : kLogicOps) named.add(s);
  }
  const Operators all = grammar_operators(prefix);
  for (std::uint32_t i = 0; i < named.size; ++i) {
    if (!all.has(named.text[i])) throw "the corpus names an operator the grammar does not have";
  }
  Operators others;
  for (std::uint32_t i = 0; i < all.size; ++i) {
    if (!named.has(all.text[i])) others.add(all.text[i]);
  }
  return others;
}

inline constexpr Operators kOtherBinaryOps = other_operators(false);
inline constexpr Operators kOtherPrefixOps = other_operators(true);

// splitmix64: one 64-bit state, good enough mixing for a corpus, and cheap.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A number in [0, n) for n in [1, 2^32]: the high 32 bits scaled by n.
  // The bias (at most n / 2^32) does not matter here.
  std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32); }

  // True with probability percent / 100.
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// An output buffer that grows as needed and, when it has a file, hands its
// bytes to fwrite in large blocks. Small appends stay inline.
class Out {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  explicit Out(std::FILE* file = nullptr, std::size_t capacity = 2 * kBlock) : file_(file) {
    buf_.resize(capacity < 64 ? 64 : capacity);
  }

  void put(char c) {
    if (pos_ == buf_.size()) grow(1);
    buf_[pos_++] = c;
  }
  void put(std::string_view s) {
    if (buf_.size() - pos_ < s.size()) grow(s.size());
    std::memcpy(buf_.data() + pos_, s.data(), s.size());
    pos_ += s.size();
  }
  void put_uint(std::uint64_t v) {
    char digits[20];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (buf_.size() - pos_ < n) grow(n);
    while (n != 0) buf_[pos_++] = digits[--n];
  }

  // Room for `n` more bytes at the pointer returned; `commit` then keeps
  // the bytes written up to the pointer it is given.
  char* room(std::size_t n) {
    if (buf_.size() - pos_ < n) grow(n);
    return buf_.data() + pos_;
  }
  void commit(const char* end) { pos_ = static_cast<std::size_t>(end - buf_.data()); }

  // Bytes put so far, written or not.
  std::uint64_t total() const { return written_ + pos_; }

  // With a file: writes the buffer once it holds a block or more. Returns
  // false after a failed write.
  bool flush_if_full() { return pos_ < kBlock || flush(); }
  bool flush() {
    if (file_ == nullptr || pos_ == 0) return ok_;
    if (std::fwrite(buf_.data(), 1, pos_, file_) != pos_) ok_ = false;
    written_ += pos_;
    pos_ = 0;
    return ok_;
  }

  // Without a file: everything put, as one string.
  std::string take() {
    buf_.resize(pos_);
    pos_ = 0;
    return std::move(buf_);
  }

 private:
  void grow(std::size_t more) {
    std::size_t size = buf_.size() < 32 ? 64 : buf_.size() * 2;
    while (size - pos_ < more) size *= 2;
    buf_.resize(size);
  }

  std::FILE* file_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

// Names are a short word and a number: name i is word i % 64 followed by
// i / 64 in decimal (`count0`, `rate17`). No word holds a digit, so the first
// digit marks where the number starts and two indexes never give one name.
inline constexpr std::array<std::string_view, 64> kWords = {
    "alpha", "beta",  "count", "total", "rate", "price", "qty",  "sum",  "idx",   "tmp",    "val",
    "len",   "max",   "min",   "avg",   "x",    "y",     "z",    "node", "item",  "row",    "col",
    "key",   "acc",   "base",  "delta", "step", "flag",  "mode", "size", "width", "height", "depth",
    "left",  "right", "top",   "low",   "high", "cost",  "tax",  "net",  "fee",   "score",  "level",
    "limit", "ratio", "scale", "shift", "mask", "bits",  "hash", "seed", "time",  "date",   "year",
    "day",   "user",  "group", "name",  "path", "file",  "line", "pos",  "last_"};
static_assert(
    [] {
      for (std::string_view w : kWords) {
        if (w.empty() || w.size() > 8) return false;
        for (char c : w) {
          if (c >= '0' && c <= '9') return false;
        }
      }
      return true;
    }(),
    "words are 1 to 8 bytes long and hold no digit");

// Name i written at `w`, which has room for kMaxNameBytes; returns its end.
inline constexpr std::size_t kMaxNameBytes = 8 + 10;

inline char* write_name(char* w, std::uint32_t i) {
  struct Word {
    char bytes[8];
    std::uint8_t size;
  };
  static constexpr std::array<Word, 64> kPadded = [] {
    std::array<Word, 64> a{};
    for (std::size_t k = 0; k < 64; ++k) {
      for (std::size_t b = 0; b < kWords[k].size(); ++b) a[k].bytes[b] = kWords[k][b];
      a[k].size = static_cast<std::uint8_t>(kWords[k].size());
    }
    return a;
  }();
  const Word& word = kPadded[i & 63];
  std::memcpy(w, word.bytes, 8);
  w += word.size;
  std::uint32_t n = i >> 6;
  std::uint32_t digits = 1;
  for (std::uint32_t t = n; t >= 10; t /= 10) ++digits;
  for (std::uint32_t d = digits; d != 0; --d) {
    w[d - 1] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return w + digits;
}

// The byte that marks a name's place in a statement shape; no statement
// holds it otherwise.
inline constexpr char kSlot = '\x01';

// Writes random statement shapes: whole lines of the language, each name
// left as a kSlot.
class ShapeWriter {
 public:
  ShapeWriter(Rng& rng, Out& out) : rng_(rng), out_(&out) {}

  static constexpr int kMaxDepth = 4;

  // One line: a statement, a comment or an empty line, with its newline.
  void line() {
    std::uint32_t r = rng_.below(1000);
    if (r < 30) {
      comment();
      return;
    }
    if (r < 60) {
      out_->put('\n');
      return;
    }
    if (r < 90) out_->put(rng_.chance(50) ? "  " : "\t");
    if (rng_.chance(75)) {
      name();
      out_->put(rng_.chance(92) ? " = " : "=");
      expr(0);
    } else if (rng_.chance(60)) {
      call(0);
    } else {
      expr(0);
    }
    out_->put('\n');
  }

  // One piece of literal text. With `escapes`, the pieces include `\"`,
  // `\\` and `\n` (a backslash and an n).
  void literal_piece(bool escapes) {
    std::uint32_t r = rng_.below(escapes ? 20 : 16);
    switch (r) {
      case 0:
        out_->put(']');
        break;
      case 1:
        out_->put('[');
        break;
      case 2:
        out_->put(", ");
        break;
      case 3:
        out_->put_uint(rng_.below(10000));
        break;
      case 4:
        out_->put(rng_.chance(50) ? " # " : ": ");
        break;
      case 5:
        out_->put(escapes ? "'" : "\"");
        break;
      case 16:
        out_->put("\\\"");
        break;
      case 17:
        out_->put("\\\\");
        break;
      case 18:
        out_->put("\\n");
        break;
      case 19:
        out_->put("\\]");
        break;
      default:
        word();
        out_->put(' ');
        break;
    }
  }

 private:
  void comment() {
    out_->put(rng_.chance(80) ? "# " : "#");
    std::uint32_t n = rng_.below(8);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i != 0) out_->put(' ');
      word();
    }
    if (rng_.chance(20)) out_->put(" = f(a, \"b\") + 'c'");
    out_->put('\n');
  }

  // The space around a binary operator or after a comma: usually one blank,
  // now and then a continuation onto an indented line, or nothing at all.
  void gap() {
    std::uint32_t r = rng_.below(400);
    if (r < 2) {
      out_->put(" \\\n    ");
    } else if (r >= 30) {
      out_->put(' ');
    }
  }

  void expr(int depth) {
    // The deeper, the likelier a leaf.
    static constexpr std::uint32_t kLeafPercent[kMaxDepth] = {10, 35, 60, 80};
    if (depth >= kMaxDepth || rng_.chance(kLeafPercent[depth])) {
      leaf();
      return;
    }
    std::uint32_t r = rng_.below(100);
    if (r < 30) {
      arithmetic(depth);
    } else if (r < 48) {
      call(depth);
    } else if (r < 58) {
      postfix_call(depth);
    } else if (r < 70) {
      comparison(depth);
    } else if (r < 77) {
      logic(depth);
    } else if (r < 84) {
      prefix(depth);
    } else if (r < 94) {
      out_->put('(');
      expr(depth + 1);
      out_->put(')');
    } else {
      leaf();
    }
  }

  // The grammar's other binary operators go into these chains too: any
  // binary operator is valid between two operands.
  void arithmetic(int depth) {
    constexpr std::uint32_t kNamed = std::size(kArithmeticOps);
    std::uint32_t operands = 2 + rng_.below(3);
    for (std::uint32_t i = 0; i < operands; ++i) {
      if (i != 0) {
        gap();
        std::uint32_t k = rng_.below(kNamed + kOtherBinaryOps.size);
        out_->put(k < kNamed ? kArithmeticOps[k] : kOtherBinaryOps.text[k - kNamed]);
        gap();
      }
      expr(depth + 1);
    }
  }

  void comparison(int depth) {
    // Comparisons group to the right, so `a < b <= c` is a valid chain.
    std::uint32_t operands = rng_.chance(85) ? 2 : 3;
    for (std::uint32_t i = 0; i < operands; ++i) {
      if (i != 0) {
        gap();
        out_->put(kComparisonOps[rng_.below(std::size(kComparisonOps))]);
        gap();
      }
      expr(depth + 1);
    }
  }

  void logic(int depth) {
    std::uint32_t operands = 2 + rng_.below(2);
    for (std::uint32_t i = 0; i < operands; ++i) {
      if (i != 0) {
        gap();
        out_->put(kLogicOps[rng_.chance(60) ? 0 : 1]);
        gap();
      }
      if (rng_.chance(70)) {
        comparison(depth + 1);
      } else {
        expr(depth + 1);
      }
    }
  }

  void prefix(int depth) {
    if (kOtherPrefixOps.size != 0 && rng_.chance(25)) {
      out_->put(kOtherPrefixOps.text[rng_.below(kOtherPrefixOps.size)]);
    } else {
      out_->put(kPrefixOps[rng_.chance(60) ? 0 : 1]);
    }
    primary(depth);
  }

  // `a.f`, `f(x).g`, `(a + b).f`, `"abc".len`, sometimes `a.f.g`.
  void postfix_call(int depth) {
    std::uint32_t r = rng_.below(10);
    if (r < 5) {
      name();
    } else if (r < 7) {
      call(depth + 1);
    } else if (r < 9) {
      out_->put('(');
      expr(depth + 1);
      out_->put(')');
    } else {
      double_quoted();
    }
    std::uint32_t calls = rng_.chance(85) ? 1 : 2;
    for (std::uint32_t i = 0; i < calls; ++i) {
      out_->put('.');
      name();
    }
  }

  void call(int depth) {
    name();
    out_->put('(');
    static constexpr std::uint32_t kArgs[] = {0, 1, 1, 2, 2, 2, 3, 3, 4, 5};
    std::uint32_t args = kArgs[rng_.below(10)];
    for (std::uint32_t i = 0; i < args; ++i) {
      if (i != 0) {
        out_->put(',');
        gap();
      }
      expr(depth + 1);
    }
    out_->put(')');
  }

  // Something that binds tighter than any binary operator.
  void primary(int depth) {
    std::uint32_t r = rng_.below(10);
    if (r < 4) {
      name();
    } else if (r < 6) {
      number();
    } else if (r < 8 && depth < kMaxDepth) {
      call(depth + 1);
    } else if (depth < kMaxDepth) {
      out_->put('(');
      expr(depth + 1);
      out_->put(')');
    } else {
      name();
    }
  }

  void leaf() {
    std::uint32_t r = rng_.below(100);
    if (r < 58) {
      name();
    } else if (r < 80) {
      number();
    } else if (r < 90) {
      double_quoted();
    } else if (r < 96) {
      single_quoted();
    } else {
      name();
      out_->put("()");
    }
  }

  // Where a name goes; the names are filled in when the shape is written out.
  void name() { out_->put(kSlot); }

  void word() { out_->put(kWords[rng_.below(kWords.size())]); }

  void digits(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) out_->put(static_cast<char>('0' + rng_.below(10)));
  }

  // `12`, `3.5`, `.25`, `1.5e+3`, `6.02E23`, `2.0e-7`, `12345678901`...
  void number() {
    std::uint32_t r = rng_.below(100);
    if (r < 45) {
      out_->put_uint(rng_.below(r < 25 ? 10 : 1000));
    } else if (r < 70) {
      out_->put_uint(rng_.below(1000));
      out_->put('.');
      digits(1 + rng_.below(4));
    } else if (r < 80) {
      out_->put('.');
      digits(1 + rng_.below(3));
    } else if (r < 93) {
      out_->put_uint(rng_.below(10));
      out_->put('.');
      digits(1 + rng_.below(3));
      out_->put(rng_.chance(80) ? 'e' : 'E');
      std::uint32_t sign = rng_.below(3);
      if (sign == 1) out_->put('+');
      if (sign == 2) out_->put('-');
      out_->put_uint(rng_.below(40));
    } else {
      out_->put_uint(1 + (rng_.next() >> 20));
    }
  }

  void double_quoted() {
    out_->put('"');
    std::uint32_t n = rng_.below(7);
    for (std::uint32_t i = 0; i < n; ++i) literal_piece(true);
    out_->put('"');
  }

  void single_quoted() {
    out_->put('\'');
    std::uint32_t n = rng_.below(6);
    for (std::uint32_t i = 0; i < n; ++i) literal_piece(false);
    out_->put('\'');
  }

  Rng& rng_;
  Out* out_;
};

struct CorpusOptions {
  std::uint64_t bytes = 1 << 20;  // stop at the first line end past this
  std::uint32_t names = 1000;
  std::uint64_t seed = 1;
};

class Generator {
 public:
  // The number of statement shapes in the pool: enough that the stream does
  // not look periodic, few enough (about 2 MB) to stay in the cache.
  static constexpr std::uint32_t kShapes = 1 << 15;

  Generator(std::uint32_t names, std::uint64_t seed) : names_(names == 0 ? 1 : names), rng_(seed) {}

  // Lines until `out` holds at least `bytes` bytes in all; the last line is
  // complete. Returns false after a failed write.
  bool statements(Out& out, std::uint64_t bytes) {
    make_shapes();
    // This loop is what makes the generator fast enough to feed zelk through
    // a pipe: pieces are copied 16 bytes at a time (the text is padded and
    // `room` leaves slack), and the PRNG state stays in a register.
    Rng rng = rng_;
    const char* text = shape_text_.data();
    bool ok = true;
    while (ok && out.total() < bytes) {
      std::uint32_t shape = rng.below(kShapes);
      std::uint32_t p = shape_first_[shape];
      std::uint32_t end = shape_first_[shape + 1];
      char* w = out.room(max_room_);
      for (;;) {
        const char* piece = text + piece_start_[p];
        std::size_t size = piece_start_[p + 1] - piece_start_[p];
        for (std::size_t o = 0; o < size; o += 16) std::memcpy(w + o, piece + o, 16);
        w += size;
        if (++p == end) break;
        w = write_name(w, random_name(rng));
      }
      out.commit(w);
      ok = out.flush_if_full();
    }
    rng_ = rng;
    return ok && out.flush();
  }

  // `s = "…"\n` with a literal of exactly `length` bytes between the quotes:
  // lines of words with `]`, `[`, `\"`, `\\` and `\n` among them.
  bool long_literal(Out& out, std::uint64_t length) {
    // A pool of literal lines, each ending in a newline, copied in random
    // order; the escapes come in pairs, so no line ends inside one.
    std::vector<std::string> lines(4096);
    for (std::string& l : lines) {
      Out piece(nullptr, 128);
      ShapeWriter writer(rng_, piece);
      std::uint32_t width = 40 + rng_.below(40);
      while (piece.total() < width) writer.literal_piece(true);
      piece.put('\n');
      l = piece.take();
    }
    out.put("s = \"");
    std::uint64_t left = length;
    for (;;) {
      const std::string& l = lines[rng_.below(lines.size())];
      if (left < l.size()) break;
      out.put(l);
      left -= l.size();
      if (!out.flush_if_full()) return false;
    }
    for (; left != 0; --left) out.put('x');
    out.put("\"\n");
    return out.flush();
  }

  // `x = name\n` with a name of exactly `length` bytes (at least one).
  bool long_identifier(Out& out, std::uint64_t length) {
    static constexpr std::string_view kNameBytes =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789_";
    static_assert(kNameBytes.size() == 64);
    out.put("x = n");
    std::uint64_t left = length - 1;
    while (left != 0) {
      std::uint64_t r = rng_.next();
      for (int i = 0; i < 8 && left != 0; ++i, --left, r >>= 8) out.put(kNameBytes[r & 63]);
      if ((left & 0xFFFF) < 8 && !out.flush_if_full()) return false;
    }
    out.put('\n');
    return out.flush();
  }

 private:
  // The shapes, split at their slots: shape s is the pieces from
  // shape_first_[s] up to shape_first_[s + 1], with a name between each two.
  void make_shapes() {
    if (!shape_first_.empty()) return;
    Out raw;
    ShapeWriter writer(rng_, raw);
    std::vector<std::uint64_t> ends;
    ends.reserve(kShapes);
    for (std::uint32_t s = 0; s < kShapes; ++s) {
      writer.line();
      ends.push_back(raw.total());
    }
    std::string text = raw.take();
    shape_text_.reserve(text.size());
    piece_start_.assign(1, 0);
    shape_first_.assign(1, 0);
    std::size_t i = 0;
    for (std::uint64_t end : ends) {
      for (; i < end; ++i) {
        if (text[i] == kSlot) {
          piece_start_.push_back(static_cast<std::uint32_t>(shape_text_.size()));
        } else {
          shape_text_ += text[i];
        }
      }
      piece_start_.push_back(static_cast<std::uint32_t>(shape_text_.size()));
      shape_first_.push_back(static_cast<std::uint32_t>(piece_start_.size() - 1));
      // The most a shape can take when written out: its text, each piece
      // rounded up to 16 bytes, and the longest name in every slot.
      std::size_t pieces = shape_first_.back() - shape_first_[shape_first_.size() - 2];
      std::size_t bytes = piece_start_.back() - piece_start_[shape_first_[shape_first_.size() - 2]];
      std::size_t need = bytes + 16 * pieces + kMaxNameBytes * pieces;
      if (need > max_room_) max_room_ = need;
    }
    shape_text_.append(16, '\0');  // for the 16-byte copies of the last piece
  }

  // Half the draws are spread evenly over all K names, half log-uniformly
  // over the first ones, as a few names are used far more than the rest.
  std::uint32_t random_name(Rng& rng) const {
    std::uint64_t r = rng.next();
    std::uint64_t range = names_;
    if ((r >> 63) != 0) {
      std::uint64_t bits = (((r >> 32) & 0xFFFF) * 33) >> 16;
      std::uint64_t spread = std::uint64_t{1} << bits;
      if (spread < range) range = spread;
    }
    return static_cast<std::uint32_t>(((r & 0xFFFFFFFF) * range) >> 32);
  }

  std::uint32_t names_;
  Rng rng_;
  std::string shape_text_;                  // the shapes without their slots
  std::vector<std::uint32_t> piece_start_;  // offsets into shape_text_
  std::vector<std::uint32_t> shape_first_;  // first piece of each shape
  std::size_t max_room_ = 0;
};

// A corpus in memory, for the micro-benchmarks.
inline std::string make_corpus(const CorpusOptions& options) {
  Generator gen(options.names, options.seed);
  Out out;
  gen.statements(out, options.bytes);
  return out.take();
}

inline std::string make_long_literal(std::uint64_t length, std::uint64_t seed = 1) {
  Generator gen(1, seed);
  Out out;
  gen.long_literal(out, length);
  return out.take();
}

inline std::string make_long_identifier(std::uint64_t length, std::uint64_t seed = 1) {
  Generator gen(1, seed);
  Out out;
  gen.long_identifier(out, length);
  return out.take();
}

}  // namespace zelk_bench

#endif  // ZELK_BENCH_CORPUS_H_
