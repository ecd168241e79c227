#include "format/postfix_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/number_format.h"
#include "format/output_format.h"
#include "scanner/byte_block.h"
#include "scanner/byte_ranges.h"
#include "scanner/lexical_automaton.h"

namespace zelk {
namespace {

namespace fmt = output_format;

// The bytes that keep a name going, from the lexical automaton, as the
// scanner reads them.
constexpr ByteRanges kNameBytes =
    byte_ranges(lexical::kStayTables.stays[lexical::kStayTables.row[lexical::S_IDENT]]);

// The bytes each bracketed token's text may hold, as bits of one table, so
// that its run up to the `]` is measured by one loop whatever the kind. The
// run is checked more closely once its end is found.
enum BodyBit : std::uint8_t {
  kNameBit = 1,    // a name's bytes (kNameBytes): letters, digits, `_`
  kCallBit = 2,    // EXEC's: a name's, `:`, `,`, `-`
  kNumberBit = 4,  // NUM's: digits, `.`, `e`, `+`, `-`, and those of Inf
  kErrorBit = 8,   // ERROR's: all but `]` and a newline
};

constexpr std::array<std::uint8_t, 256> make_body_bits() {
  std::array<std::uint8_t, 256> bits{};
  for (std::size_t b = 0; b < 256; ++b) {
    bool digit = b >= '0' && b <= '9';
    std::uint8_t v = 0;
    if (kNameBytes.member[b]) v |= kNameBit | kCallBit;
    if (b == ':' || b == static_cast<unsigned char>(fmt::kCountSeparator) || b == '-') v |= kCallBit;
    if (digit || b == '.' || b == 'e' || b == '+' || b == '-' || b == 'I' || b == 'n' || b == 'f') {
      v |= kNumberBit;
    }
    if (b != static_cast<unsigned char>(fmt::kClose) && b != static_cast<unsigned char>(fmt::kStatementEnd)) {
      v |= kErrorBit;
    }
    bits[b] = v;
  }
  return bits;
}

constexpr std::array<std::uint8_t, 256> kBodyBits = make_body_bits();

constexpr std::size_t kNoLimit = SIZE_MAX;
constexpr const char* kNumberExpected = "expected a number as printed by %e";
constexpr const char* kTokenExpected = "expected a token";

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first byte of [p, end) from `from` on whose bits lack `bit`.
inline const char* run_end(const char* from, const char* end, std::uint8_t bit) {
  while (from < end && (kBodyBits[static_cast<unsigned char>(*from)] & bit) != 0) ++from;
  return from;
}

enum class Prefix { kMatch, kShort, kOther };

// Whether [p, end) begins with `spelling`, is cut inside it, or is other.
inline Prefix match(const char* p, const char* end, std::string_view spelling) {
  auto n = std::min(static_cast<std::size_t>(end - p), spelling.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != spelling[i]) return Prefix::kOther;
  }
  return n == spelling.size() ? Prefix::kMatch : Prefix::kShort;
}

// A name of [p, end), which holds only kCallBit bytes: `:` once at the start
// when `colon` allows it, then a byte that is not a digit, then any.
// Returns nullptr when it is one, else the byte at fault.
inline const char* check_name(const char* p, const char* end, bool colon) {
  if (colon && p < end && *p == ':') ++p;
  if (p == end || is_digit(*p)) return p;
  for (; p < end; ++p) {
    if ((kBodyBits[static_cast<unsigned char>(*p)] & kNameBit) == 0) return p;
  }
  return nullptr;
}

// An int as "%d" prints it: `-` for a negative one, no leading zero, no
// `-0`. Returns nullptr and sets `value` when [p, end) is one, else the
// byte at fault.
inline const char* parse_int(const char* p, const char* end, int& value) {
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || !is_digit(*p) || (*p == '0' && (negative || end - p > 1))) return p;
  std::int64_t v = 0;
  for (const char* q = p; q < end; ++q) {
    if (!is_digit(*q)) return q;
    v = v * 10 + (*q - '0');
    if (v > std::int64_t{1} << 31) return q;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) return end - 1;
  value = static_cast<int>(v);
  return nullptr;
}

// The powers of ten that a double holds exactly.
constexpr std::array<double, 23> make_powers() {
  std::array<double, 23> p{};
  double v = 1;
  for (double& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}
constexpr std::array<double, 23> kExactPowers = make_powers();

// The numbers zelk prints. A NUMBER token's value is never negative, and
// it is printed rounded to single precision: as format_exponent prints a
// float (denormals too), or as Inf where it is too large for one. So of the
// texts of the %e form only a float's are printed (no 9.999999e+99, no
// 1.000000e-45: the smallest float prints as 1.401298e-45), and no -0 and
// no -Inf. The one negative number is the factor of prefix minus.
constexpr std::string_view kRuleNumber = fmt::kNegativeFactor;
static_assert(kRuleNumber.size() == 13 && kRuleNumber[0] == '-', "the negative factor is in the %e form");

// For a unit of 10^s in the last digit, s from -22 to 22: the largest
// exponent field of a float whose floats are at most that unit apart.
constexpr std::array<std::uint32_t, 45> make_dense_floats() {
  std::array<std::uint32_t, 45> fields{};
  for (std::size_t row = 0; row < fields.size(); ++row) {
    int s = static_cast<int>(row) - 22;
    double unit =
        s >= 0 ? kExactPowers[static_cast<std::size_t>(s)] : 1 / kExactPowers[static_cast<std::size_t>(-s)];
    double apart = 1;  // 2^-149, that of the field 1 (and of the denormals)
    for (int i = 0; i < 149; ++i) apart /= 2;
    std::uint32_t field = 1;
    while (field < 254 && apart * 2 <= unit) {
      apart *= 2;
      ++field;
    }
    fields[row] = field;
  }
  return fields;
}
constexpr std::array<std::uint32_t, 45> kDenseFloats = make_dense_floats();

// Whether the 12 bytes at `text` are what format_exponent prints for some
// float, given `value`, the double nearest them. The floats that print as
// a text lie side by side; when the float nearest the text is not among
// them, one beside it is, or none is. That one is needed where a power of
// ten begins the text: the nearest float may lie below it and print with
// a smaller exponent (1.000000e-38 is printed for 1.0000002e-38, not for
// 9.9999994e-39, which is nearer). (The float nearest `value` is the one
// nearest the text: seven digits lie too far from the midpoints between
// two floats for the rounding to a double to move them across; every
// float's print was read back so.)
inline bool printed_as_float(double value, const char* text) {
  const auto nearest = static_cast<float>(value);
  for (float f : {nearest, std::nextafter(nearest, 0.0F), std::nextafter(nearest, HUGE_VALF)}) {
    char printed[kMaxNumberText];
    const char* end = format_exponent(f, printed);
    if (end - printed == 12 && std::memcmp(printed, text, 12) == 0) return true;
  }
  return false;
}

// A number as zelk prints one (above): d.dddddde±dd of a float, Inf, or
// kRuleNumber. Returns nullptr and sets `value` (the double nearest the
// text) when [p, end) is one, else the byte at fault (the number's first
// byte where only its value is at fault).
const char* parse_number(const char* p, const char* end, double& value) {
  const char* start = p;
  std::string_view whole(p, static_cast<std::size_t>(end - p));
  if (whole == fmt::kInfinity) {
    value = HUGE_VAL;
    return nullptr;
  }
  bool negative = p < end && *p == '-';
  if (negative) {
    if (whole != kRuleNumber) return std::mismatch(p, end, kRuleNumber.begin(), kRuleNumber.end()).first;
    ++p;
  }
  // d . d d d d d d e ± d d
  // 0 1 2 3 4 5 6 7 8 9 a b
  constexpr std::size_t kLength = 12;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (p + i == end) return p + i;
    char c = p[i];
    bool ok = i == 1 ? c == '.' : i == 8 ? c == 'e' : i == 9 ? (c == '+' || c == '-') : is_digit(c);
    if (!ok) return p + i;
  }
  if (p + kLength != end) return p + kLength;
  std::uint32_t mantissa = static_cast<std::uint32_t>(p[0] - '0');
  for (std::size_t i = 2; i < 8; ++i) mantissa = mantissa * 10 + static_cast<std::uint32_t>(p[i] - '0');
  int exponent = (p[10] - '0') * 10 + (p[11] - '0');
  if (p[9] == '-') exponent = -exponent;
  // A leading 0 only in the printed zero, "0.000000e+00".
  if (p[0] == '0' && (mantissa != 0 || exponent != 0 || p[9] != '+')) return p;
  int scale = exponent - 6;
  double v;
  if (scale >= -22 && scale <= 22) {
    // Both operands exact (the mantissa is below 2^24), so the one rounding
    // of the product or quotient gives the nearest double.
    auto m = static_cast<double>(mantissa);
    v = scale >= 0 ? m * kExactPowers[static_cast<std::size_t>(scale)]
                   : m / kExactPowers[static_cast<std::size_t>(-scale)];
    if (negative) v = -v;
  } else {
#if defined(__cpp_lib_to_chars)
    // std::from_chars follows no locale.
    auto [ptr, ec] = std::from_chars(start, end, v);
    if (ec != std::errc() || ptr != end) return start;
#else
    // Without a floating-point from_chars (the libc++ of Debian 12's
    // Emscripten, for the WebAssembly build): strtod, correctly rounded
    // there and in the "C" locale, on a copy ended by a NUL. The form is
    // checked above and every float is in a double's range.
    char text[32];
    auto size = static_cast<std::size_t>(end - start);
    if (size >= sizeof text) return start;
    std::memcpy(text, start, size);
    text[size] = '\0';
    char* stop = nullptr;
    v = std::strtod(text, &stop);
    if (stop != text + size) return start;
#endif
  }
  if (!negative && !printed_as_float(v, p)) return start;
  value = v;
  return nullptr;
}

// The fast path of the reader (read_fast): the common tokens read with
// fixed loads and names measured sixteen bytes a load, where at least
// kFastRoom bytes are left (BM_Read_Whole in bench/reader_bench.cc: the
// general path, byte by byte and with a test at every byte for the end,
// reads about a third as fast). The bytes a name keeps going with are the
// lexical automaton's; a name begins as the automaton begins one.
constexpr std::size_t kFastRoom = 64;
inline bool begins_name(char c) {
  return lexical::kStartStep[static_cast<unsigned char>(c)] == lexical::S_IDENT;
}

// The end of the run of name bytes from `q`, or nullptr when it may reach
// past `limit` - 16 (it is then measured by the general path).
inline const char* fast_name_end(const char* q, const char* limit) {
  while (q + 16 <= limit) {
    int run = std::countr_zero(~members<kNameBytes>(Bytes16::load(q)) | 0x10000U);
    q += run;
    if (run < 16) return q;
  }
  return nullptr;
}

// Which of the sixteen bytes at `q` are a name's, are digits: bit i for
// byte i.
inline unsigned name_bytes(const char* q) { return members<kNameBytes>(Bytes16::load(q)); }
inline unsigned digit_bytes(const char* q) { return Bytes16::load(q).within<'0', '9'>().mask(); }

// A spelling's first bytes as a little-endian word, to be compared with one
// load.
template <std::size_t N>
constexpr std::uint64_t word_of(std::string_view s) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < N; ++i) w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return w;
}
// The first N bytes at `p`, read with one 8-byte load (the fast path has
// the room): a load of N bytes into a zeroed word is a store and a load that
// the processor cannot forward, which cost more than the rest of a token.
template <std::size_t N>
inline std::uint64_t load_word(const char* p) {
  static_assert(N >= 1 && N <= 8);
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (N < 8) w &= (std::uint64_t{1} << (8 * N)) - 1;
  return w;
}
static_assert(std::endian::native == std::endian::little,
              "the spellings are compared as little-endian words");

// "NUM[d.dddddde+dd" as 16 bytes: the fixed bytes where they are, and
// which of the positions hold digits, which fixed bytes, which the sign
// (`+` in the pattern, or `-`).
constexpr std::string_view kNumberForm = "NUM[0.000000e+00";
static_assert(kNumberForm.substr(0, 4) == fmt::kNumber);
constexpr unsigned kNumberDigits = 0b1100111111010000;
constexpr unsigned kNumberSign = 1U << 13;
constexpr unsigned kNumberFixed = 0b0011000000101111;

inline bool digit_at(const char* p) { return static_cast<unsigned>(*p - '0') <= 9; }

// The common tokens where at least kFastRoom bytes are left, one function
// a kind: each returns the end of the token, with `token` filled but for its
// offset, or nullptr for any other bytes (read_token then reads them, as it
// reads everything). Each is called with the first byte of its spelling at
// `p`; those that take `end` look further than the 17 bytes a number is.

// VAR[name]
[[gnu::always_inline]] inline const char* read_fast_var(const char* p, const char* end, zelk_token& token) {
  if (load_word<4>(p) != word_of<4>(fmt::kVar) || !begins_name(p[4])) return nullptr;
  const char* name = p + 4;
  const char* stop;
  // The end is the first `]` of the sixteen bytes, found with one
  // compare: where the next token starts then waits on that alone, not
  // on the test of the name's bytes, which only decides a branch
  // (BM_Read_Whole: the end found through the name's bytes made every
  // name a chain of a dozen steps from one token to the next).
  if (unsigned close = bytes_equal(name, fmt::kClose); close != 0) {
    unsigned k = static_cast<unsigned>(std::countr_zero(close));
    unsigned before = (1U << k) - 1;
    if ((name_bytes(name) & before) != before) return nullptr;
    stop = name + k;
  } else {
    stop = fast_name_end(name + 1, end);
    if (stop == nullptr || *stop != fmt::kClose) return nullptr;
  }
  token.kind = ZELK_TOKEN_VAR;
  token.text = name;
  token.length = static_cast<std::size_t>(stop - name);
  token.value = 0;
  token.count = 0;
  token.line = 0;
  return stop + 1;
}

// EXEC[name,count]
[[gnu::always_inline]] inline const char* read_fast_call(const char* p, const char* end, zelk_token& token) {
  if (load_word<5>(p) != word_of<5>(fmt::kCall)) return nullptr;
  const char* name = p + 5;
  bool colon = *name == ':';
  if (!begins_name(name[colon])) return nullptr;
  // As for VAR: the `]` found with one compare; the name's bytes (a
  // `:` allowed first), the `,` and the count's digits checked beside.
  if (unsigned close = bytes_equal(name, fmt::kClose); close != 0) {
    unsigned k = static_cast<unsigned>(std::countr_zero(close));
    unsigned c = static_cast<unsigned>(std::countr_zero(bytes_equal(name, fmt::kCountSeparator) | 0x10000U));
    unsigned before = (1U << c) - 1;
    unsigned digits = ((1U << k) - 1) & ~((2U << c) - 1);
    if (c >= k || digits == 0 || k - c > 10 || ((name_bytes(name) | colon) & before) != before ||
        (digit_bytes(name) & digits) != digits || (name[c + 1] == '0' && k - c > 2)) {
      return nullptr;
    }
    int count = name[c + 1] - '0';
    for (const char* e = name + c + 2; e < name + k; ++e) count = count * 10 + (*e - '0');
    token.kind = ZELK_TOKEN_EXEC;
    token.text = name;
    token.length = c;
    token.value = 0;
    token.count = count;
    token.line = 0;
    return name + k + 1;
  }
  const char* stop = fast_name_end(name + colon + 1, end);
  if (stop == nullptr || *stop != fmt::kCountSeparator || stop >= end - 16) return nullptr;
  // A count of one digit (nearly every call), or of two to nine with no
  // leading zero.
  const char* d = stop + 1;
  if (!digit_at(d)) return nullptr;
  int count = *d - '0';
  const char* e = d + 1;
  if (*e != fmt::kClose) [[unlikely]] {
    if (count == 0) return nullptr;
    while (digit_at(e) && e - d < 9) count = count * 10 + (*e++ - '0');
    if (*e != fmt::kClose) return nullptr;
  }
  token.kind = ZELK_TOKEN_EXEC;
  token.text = name;
  token.length = static_cast<std::size_t>(stop - name);
  token.value = 0;
  token.count = count;
  token.line = 0;
  return e + 1;
}

// NUM[d.dddddde±dd]: the form of every finite positive number but 0,
// checked as one 16-byte load (with the `]` after it).
[[gnu::always_inline]] inline const char* read_fast_number(const char* p, zelk_token& token) {
  if (p[16] != fmt::kClose) return nullptr;
  const char* b = p + 4;
  const Bytes16 v = Bytes16::load(p);
  unsigned digits = v.within<'0', '9'>().mask();
  unsigned fixed = equal(v, Bytes16::load(kNumberForm.data())).mask();
  unsigned minus = equal(v, Bytes16::splat('-')).mask();
  bool form = (digits & kNumberDigits) == kNumberDigits &&
              ((fixed | (minus & kNumberSign)) & kNumberFixed) == kNumberFixed;
  if (!form) return nullptr;
  std::uint32_t mantissa = static_cast<std::uint32_t>(b[0] - '0');
  for (int i = 2; i < 8; ++i) mantissa = mantissa * 10 + static_cast<std::uint32_t>(b[i] - '0');
  int exponent = (b[10] - '0') * 10 + (b[11] - '0');
  int scale = (b[9] == '-' ? -exponent : exponent) - 6;
  if (b[0] == '0' || scale < -22 || scale > 22) return nullptr;
  auto m = static_cast<double>(mantissa);
  token.value = scale >= 0 ? m * kExactPowers[static_cast<std::size_t>(scale)]
                           : m / kExactPowers[static_cast<std::size_t>(-scale)];
  // Of the texts of this form, those that no float prints are left to
  // the general path, which says so. They lie where the floats are
  // further apart than a unit of the last digit; elsewhere some float
  // is less than half a unit from the text, and prints as it.
  const auto nearest = static_cast<float>(token.value);
  std::uint32_t bits;  // std::bit_cast, which Emscripten's libc++ lacks
  std::memcpy(&bits, &nearest, sizeof bits);
  int row = scale + 22;
  if (bits >> 23 > kDenseFloats[static_cast<std::size_t>(row)] && !printed_as_float(token.value, b)) {
    return nullptr;
  }
  token.kind = ZELK_TOKEN_NUM;
  token.text = b;
  token.length = 12;
  token.count = 0;
  token.line = 0;
  return p + 17;
}

// =>name
[[gnu::always_inline]] inline const char* read_fast_assign(const char* p, const char* end,
                                                           zelk_token& token) {
  if (p[1] != fmt::kAssign[1] || !begins_name(p[2])) return nullptr;
  const char* name = p + 2;
  const char* stop = nullptr;
  // The name ends at the first byte that is not a name's, which is the
  // statement's end wherever zelk wrote it: that one is found with one
  // compare, as VAR's `]`.
  if (unsigned line_end = bytes_equal(name, fmt::kStatementEnd); line_end != 0) {
    unsigned k = static_cast<unsigned>(std::countr_zero(line_end));
    unsigned before = (1U << k) - 1;
    if ((name_bytes(name) & before) == before) stop = name + k;
  }
  if (stop == nullptr) stop = fast_name_end(name + 1, end);
  if (stop == nullptr) return nullptr;
  token.kind = ZELK_TOKEN_ASSIGN;
  token.text = p + 2;
  token.length = static_cast<std::size_t>(stop - (p + 2));
  token.value = 0;
  token.count = 0;
  token.line = 0;
  return stop;
}

// The statement's end.
[[gnu::always_inline]] inline const char* read_fast_end(const char* p, zelk_token& token) {
  token.kind = ZELK_TOKEN_END;
  token.text = p;
  token.length = 1;
  token.value = 0;
  token.count = 0;
  token.line = 0;
  return p + 1;
}

// The fast path's tokens but literals (read_fast_literal), by the first
// byte of their spellings.
inline const char* read_fast(const char* p, const char* end, zelk_token& token) {
  switch (*p) {
    case fmt::kVar[0]:
      return read_fast_var(p, end, token);
    case fmt::kCall[0]:
      return read_fast_call(p, end, token);
    case fmt::kNumber[0]:
      return read_fast_number(p, token);
    case fmt::kAssign[0]:
      return read_fast_assign(p, end, token);
    case fmt::kStatementEnd:
      return read_fast_end(p, token);
    default:
      return nullptr;
  }
}

// A literal whose text has no `]`, where at least kFastRoom bytes are left,
// as read_fast; its `]` is looked for sixteen bytes a load, up to where
// a load would reach past `end`.
inline const char* read_fast_literal(const char* p, const char* end, zelk_token& token) {
  const char* body;
  if (load_word<4>(p) == word_of<4>(fmt::kString)) {
    token.kind = ZELK_TOKEN_STR;
    body = p + 4;
  } else if (load_word<5>(p) == word_of<5>(fmt::kQString)) {
    token.kind = ZELK_TOKEN_QSTR;
    body = p + 5;
  } else {
    return nullptr;
  }
  // The byte after the `]` must be in, to show that it is not a second one.
  for (const char* q = body; q + 17 <= end; q += 16) {
    unsigned at = bytes_equal(q, fmt::kClose);
    if (at == 0) continue;
    const char* close = q + std::countr_zero(at);
    if (close[1] == fmt::kDoubled) return nullptr;
    token.text = body;
    token.length = static_cast<std::size_t>(close - body);
    token.value = 0;
    token.count = 0;
    token.line = 0;
    return close + 1;
  }
  return nullptr;
}

}  // namespace

bool PostfixReader::deliver(std::size_t size) {
  token_.offset = base_offset_;
  base_offset_ += size;
  if (on_token_(context_, &token_) != 0 || stopped_) {
    ended_ = true;
    return true;
  }
  return false;
}

bool PostfixReader::fail(unsigned long long offset) {
  ended_ = true;
  error_offset_ = offset;
  pending_.clear();
  return true;
}

PostfixReader::Step PostfixReader::bad(const Span& s, const char* expected, const char* at) {
  error_ = expected;
  *s.next = at;
  return Step::kBad;
}

PostfixReader::Step PostfixReader::read_bracketed(const Span& s, std::uint8_t bit, const char* bad_byte,
                                                  std::size_t longest, const char*& close) {
  // Until the `]` is in, the bytes of the run are only measured. However
  // the bytes are cut, a run too long for its token ends at the same byte.
  close = run_end(s.from, s.end, bit);
  if (static_cast<std::size_t>(close - s.body) > longest) return bad(s, "expected `]`", s.body + longest);
  if (close == s.end) {
    if (s.at_end) return bad(s, "expected `]`", s.end);
    s.scanned = static_cast<std::size_t>(s.end - s.p);
    return Step::kMore;
  }
  if (*close != fmt::kClose) return bad(s, bad_byte, close);
  *s.next = close + 1;
  return Step::kToken;
}

PostfixReader::Step PostfixReader::read_number(const Span& s) {
  const char* close;
  Step step = read_bracketed(s, kNumberBit, kNumberExpected, kMaxNumberText, close);
  if (step != Step::kToken) return step;
  if (const char* fault = parse_number(s.body, close, token_.value); fault != nullptr) {
    return bad(s, kNumberExpected, fault);
  }
  token_.text = s.body;
  token_.length = static_cast<std::size_t>(close - s.body);
  return Step::kToken;
}

PostfixReader::Step PostfixReader::read_literal(const Span& s) {
  // Each `]` in the text is doubled; the first one alone closes it.
  const char* from = s.from;
  bool doubled = from != s.body;
  const char* close;
  for (;;) {
    close = static_cast<const char*>(std::memchr(from, fmt::kClose, static_cast<std::size_t>(s.end - from)));
    if (close == nullptr) {
      if (s.at_end) return bad(s, "expected the `]` that ends the literal", s.end);
      s.scanned = static_cast<std::size_t>(s.end - s.p);
      return Step::kMore;
    }
    if (close + 1 == s.end) {
      if (s.at_end) break;
      s.scanned = static_cast<std::size_t>(close - s.p);
      return Step::kMore;
    }
    if (close[1] != fmt::kDoubled) break;
    doubled = true;
    from = close + 2;
  }
  token_.text = s.body;
  token_.length = static_cast<std::size_t>(close - s.body);
  if (doubled) {
    unescaped_.clear();
    for (const char* q = s.body; q < close; ++q) {
      unescaped_.push_back(*q);
      if (*q == fmt::kDoubled) ++q;
    }
    token_.text = unescaped_.data();
    token_.length = unescaped_.size();
  }
  *s.next = close + 1;
  return Step::kToken;
}

PostfixReader::Step PostfixReader::read_var(const Span& s) {
  const char* close;
  Step step = read_bracketed(s, kNameBit, "expected `]`", kNoLimit, close);
  if (step != Step::kToken) return step;
  if (const char* fault = check_name(s.body, close, false); fault != nullptr) {
    return bad(s, "expected a name", fault);
  }
  token_.text = s.body;
  token_.length = static_cast<std::size_t>(close - s.body);
  return Step::kToken;
}

PostfixReader::Step PostfixReader::read_call(const Span& s) {
  const char* close;
  Step step = read_bracketed(s, kCallBit, "expected `]`", kNoLimit, close);
  if (step != Step::kToken) return step;
  const char* comma = static_cast<const char*>(
      std::memchr(s.body, fmt::kCountSeparator, static_cast<std::size_t>(close - s.body)));
  const char* fault = check_name(s.body, comma == nullptr ? close : comma, true);
  if (fault == nullptr && comma == nullptr) fault = close;
  if (fault != nullptr) return bad(s, "expected a name, `,` and an operand count", fault);
  fault = parse_int(comma + 1, close, token_.count);
  if (fault != nullptr) return bad(s, "expected an operand count", fault);
  token_.text = s.body;
  token_.length = static_cast<std::size_t>(comma - s.body);
  return Step::kToken;
}

PostfixReader::Step PostfixReader::read_error(const Span& s) {
  const char* close;
  Step step = read_bracketed(s, kErrorBit, "expected `]`", kNoLimit, close);
  if (step != Step::kToken) return step;
  // The line ends at the first byte that is not one of an int's.
  const char* q = s.body;
  if (q < close && *q == '-') ++q;
  while (q < close && is_digit(*q)) ++q;
  if (const char* fault = parse_int(s.body, q, token_.line); fault != nullptr) {
    return bad(s, "expected a line number", fault);
  }
  std::string_view rest(q, static_cast<std::size_t>(close - q));
  if (!rest.starts_with(fmt::kLineSeparator) || rest.size() == fmt::kLineSeparator.size()) {
    return bad(s, "expected `: ` and a message", q);
  }
  token_.text = q + fmt::kLineSeparator.size();
  token_.length = rest.size() - fmt::kLineSeparator.size();
  return Step::kToken;
}

PostfixReader::Step PostfixReader::read_assign(const Span& s) {
  // The name ends at the first byte that is not a name's.
  const char* stop = run_end(s.from, s.end, kNameBit);
  if (stop == s.end && !s.at_end) {
    s.scanned = static_cast<std::size_t>(s.end - s.p);
    return Step::kMore;
  }
  if (const char* fault = check_name(s.body, stop, false); fault != nullptr) {
    return bad(s, "expected a name", fault);
  }
  token_.text = s.body;
  token_.length = static_cast<std::size_t>(stop - s.body);
  *s.next = stop;
  return Step::kToken;
}

// EXEC[ and ERROR[ share their first byte and part at their second.
static_assert(fmt::kCall[0] == fmt::kError[0] && fmt::kCall[1] != fmt::kError[1]);

PostfixReader::Step PostfixReader::read_token(const char* p, const char* end, bool at_end,
                                              std::size_t& scanned, const char** next) {
  token_.value = 0;
  token_.count = 0;
  token_.line = 0;
  // The kind a token's first byte begins; the switch's labels are the
  // spellings' first bytes, so no two may share one but EXEC[ and ERROR[.
  std::string_view spelling;
  zelk_token_kind kind;
  switch (*p) {
    case fmt::kStatementEnd:
      token_.kind = ZELK_TOKEN_END;
      token_.text = p;
      token_.length = 1;
      *next = p + 1;
      return Step::kToken;
    case fmt::kNumber[0]:
      spelling = fmt::kNumber;
      kind = ZELK_TOKEN_NUM;
      break;
    case fmt::kString[0]:
      spelling = fmt::kString;
      kind = ZELK_TOKEN_STR;
      break;
    case fmt::kQString[0]:
      spelling = fmt::kQString;
      kind = ZELK_TOKEN_QSTR;
      break;
    case fmt::kVar[0]:
      spelling = fmt::kVar;
      kind = ZELK_TOKEN_VAR;
      break;
    case fmt::kAssign[0]:
      spelling = fmt::kAssign;
      kind = ZELK_TOKEN_ASSIGN;
      break;
    case fmt::kCall[0]:
      if (end - p >= 2 && p[1] == fmt::kError[1]) {
        spelling = fmt::kError;
        kind = ZELK_TOKEN_ERROR;
      } else {
        spelling = fmt::kCall;
        kind = ZELK_TOKEN_EXEC;
      }
      break;
    default:
      error_ = kTokenExpected;
      *next = p;
      return Step::kBad;
  }
  // The first bytes of a spelling wait for the rest; bytes that part from
  // it, or a stream that ends inside it, are no token.
  Prefix m = match(p, end, spelling);
  if (m == Prefix::kShort && !at_end) return Step::kMore;
  if (m != Prefix::kMatch) {
    error_ = kTokenExpected;
    *next = p;
    return Step::kBad;
  }
  token_.kind = kind;
  const Span s{p, p + spelling.size(), p + std::max(spelling.size(), scanned), end, at_end, scanned, next};
  switch (kind) {
    case ZELK_TOKEN_NUM:
      return read_number(s);
    case ZELK_TOKEN_STR:
    case ZELK_TOKEN_QSTR:
      return read_literal(s);
    case ZELK_TOKEN_VAR:
      return read_var(s);
    case ZELK_TOKEN_EXEC:
      return read_call(s);
    case ZELK_TOKEN_ERROR:
      return read_error(s);
    case ZELK_TOKEN_ASSIGN:
      return read_assign(s);
    case ZELK_TOKEN_END:  // read at the first byte, above
      break;
  }
  __builtin_unreachable();
}

bool PostfixReader::feed(const char* bytes, std::size_t length) {
  if (ended_) return true;
  const char* p = bytes;
  const char* end = bytes + length;
  const char* next = nullptr;
  // A token that the last piece cut off is completed from the head of this
  // one, taken in growing parts so that a short token is not copied with a
  // long piece behind it.
  while (!pending_.empty() && p < end) {
    std::size_t held = pending_.size();
    std::size_t take = std::min(static_cast<std::size_t>(end - p), std::max<std::size_t>(held, 64));
    pending_.append(p, take);
    const char* data = pending_.data();
    Step step = read_token(data, data + pending_.size(), false, pending_scanned_, &next);
    if (step == Step::kMore) {
      p += take;
      continue;
    }
    if (step == Step::kBad) return fail(base_offset_ + static_cast<std::size_t>(next - data));
    // The token took every byte held before (each was part of it), and the
    // first `used` bytes of this piece.
    auto size = static_cast<std::size_t>(next - data);
    p += size - held;
    bool stop = deliver(size);
    pending_.clear();
    pending_scanned_ = 0;
    if (stop) return true;
  }
  // The fast path where it can, the general one where it cannot or the
  // token is one it leaves out. The fast path's loop keeps its token, the
  // callback and the offset in locals, which the callback cannot change
  // (BM_Read_Whole).
  while (p < end) {
    if (end - p >= static_cast<std::ptrdiff_t>(kFastRoom)) {
      zelk_token token;
      zelk_token_fn* on_token = on_token_;
      void* context = context_;
      const char* const start = p;
      const unsigned long long start_offset = base_offset_;
      const char* const last = end - kFastRoom;
      while (p <= last) {
        const char* fast = read_fast(p, end, token);
        if (fast == nullptr) {
          fast = read_fast_literal(p, end, token);
          if (fast == nullptr) break;
        }
        token.offset = start_offset + static_cast<std::size_t>(p - start);
        p = fast;
        if (on_token(context, &token) != 0 || stopped_) {
          base_offset_ = start_offset + static_cast<std::size_t>(p - start);
          ended_ = true;
          return true;
        }
      }
      base_offset_ = start_offset + static_cast<std::size_t>(p - start);
      if (p == end) break;
    }
    std::size_t scanned = 0;
    Step step = read_token(p, end, false, scanned, &next);
    if (step == Step::kToken) [[likely]] {
      if (deliver(static_cast<std::size_t>(next - p))) return true;
      p = next;
      continue;
    }
    if (step == Step::kBad) return fail(base_offset_ + static_cast<std::size_t>(next - p));
    pending_.assign(p, end);
    pending_scanned_ = scanned;
    break;
  }
  return false;
}

bool PostfixReader::finish() {
  if (ended_) return error_ != nullptr;
  ended_ = true;
  // What is held is one token's bytes, which the end completes or not.
  while (!pending_.empty()) {
    const char* data = pending_.data();
    const char* next = nullptr;
    Step step = read_token(data, data + pending_.size(), true, pending_scanned_, &next);
    if (step != Step::kToken) {
      fail(base_offset_ + static_cast<std::size_t>(next - data));
      return true;
    }
    auto size = static_cast<std::size_t>(next - data);
    if (deliver(size)) break;
    pending_.erase(0, size);
    pending_scanned_ = 0;
  }
  pending_.clear();
  return false;
}

void append_token(std::string& out, const zelk_token& t) {
  std::string_view text(t.text, t.length);
  auto bracket = [&](std::string_view spelling) {
    out.append(spelling);
    out.append(text);
    out.push_back(fmt::kClose);
  };
  switch (t.kind) {
    case ZELK_TOKEN_NUM:
      bracket(fmt::kNumber);
      return;
    case ZELK_TOKEN_STR:
    case ZELK_TOKEN_QSTR:
      out.append(t.kind == ZELK_TOKEN_STR ? fmt::kString : fmt::kQString);
      for (char c : text) {
        out.push_back(c);
        if (c == fmt::kDoubled) out.push_back(c);
      }
      out.push_back(fmt::kClose);
      return;
    case ZELK_TOKEN_VAR:
      bracket(fmt::kVar);
      return;
    case ZELK_TOKEN_EXEC:
      out.append(fmt::kCall).append(text).push_back(fmt::kCountSeparator);
      out.append(std::to_string(t.count)).push_back(fmt::kClose);
      return;
    case ZELK_TOKEN_ASSIGN:
      out.append(fmt::kAssign).append(text);
      return;
    case ZELK_TOKEN_END:
      out.push_back(fmt::kStatementEnd);
      return;
    case ZELK_TOKEN_ERROR:
      out.append(fmt::kError).append(std::to_string(t.line)).append(fmt::kLineSeparator);
      out.append(text).push_back(fmt::kClose);
      return;
  }
}

std::string_view token_kind_name(zelk_token_kind kind) {
  switch (kind) {
    case ZELK_TOKEN_NUM:
      return "NUM";
    case ZELK_TOKEN_STR:
      return "STR";
    case ZELK_TOKEN_QSTR:
      return "QSTR";
    case ZELK_TOKEN_VAR:
      return "VAR";
    case ZELK_TOKEN_EXEC:
      return "EXEC";
    case ZELK_TOKEN_ASSIGN:
      return "ASSIGN";
    case ZELK_TOKEN_END:
      return "END";
    case ZELK_TOKEN_ERROR:
      return "ERROR";
  }
  return "?";
}

}  // namespace zelk
