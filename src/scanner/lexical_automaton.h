// The lexical rules of the language as one deterministic automaton over
// byte classes: which bytes are alike, the states of a match, the arcs
// between them and what a match that ends in each state is. The scanner
// steps it to find tokens; the statement-boundary analysis derives its own
// smaller automaton from the same tables, so the two cannot disagree.
#ifndef ZELK_SCANNER_LEXICAL_AUTOMATON_H_
#define ZELK_SCANNER_LEXICAL_AUTOMATON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "scanner/token_kind.h"

namespace zelk::lexical {


// Byte classes. Every byte falls into one class, and the automaton below
// reads classes, not bytes. C_END is the byte 0 alone: the end marks after
// the buffered input are 0 bytes, so a 0 stops the inner loop wherever it
// meets one; an ordinary 0 byte of the input is then stepped as C_OTHER.
enum ByteClass : std::uint8_t {
  C_END,
  C_OTHER,  // bytes with no rule of their own: control bytes, 127-255, `$`...
  C_DIGIT,
  C_LETTER,  // A-Z, a-z and `_`, except E and e
  C_E,       // E and e, which begin a number's exponent
  C_NEWLINE,
  C_BLANK,  // space and tab
  C_DQUOTE,
  C_SQUOTE,
  C_COMMA,
  C_AMP,
  C_BAR,
  C_BANG,
  C_EQUALS,
  C_LESS,
  C_GREATER,
  C_PLUS,
  C_MINUS,
  C_STAR,
  C_SLASH,
  C_LPAREN,
  C_RPAREN,
  C_DOT,
  C_HASH,
  C_BACKSLASH,
  kClassCount
};

constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> c{};
  c.fill(C_OTHER);
  c[0] = C_END;
  for (int b = '0'; b <= '9'; ++b) c[static_cast<std::size_t>(b)] = C_DIGIT;
  for (int b = 'a'; b <= 'z'; ++b) c[static_cast<std::size_t>(b)] = C_LETTER;
  for (int b = 'A'; b <= 'Z'; ++b) c[static_cast<std::size_t>(b)] = C_LETTER;
  c['_'] = C_LETTER;
  c['E'] = c['e'] = C_E;
  c['\n'] = C_NEWLINE;
  c[' '] = c['\t'] = C_BLANK;
  c['"'] = C_DQUOTE;
  c['\''] = C_SQUOTE;
  c[','] = C_COMMA;
  c['&'] = C_AMP;
  c['|'] = C_BAR;
  c['!'] = C_BANG;
  c['='] = C_EQUALS;
  c['<'] = C_LESS;
  c['>'] = C_GREATER;
  c['+'] = C_PLUS;
  c['-'] = C_MINUS;
  c['*'] = C_STAR;
  c['/'] = C_SLASH;
  c['('] = C_LPAREN;
  c[')'] = C_RPAREN;
  c['.'] = C_DOT;
  c['#'] = C_HASH;
  c['\\'] = C_BACKSLASH;
  return c;
}

inline constexpr std::array<std::uint8_t, 256> kByteClass = make_byte_classes();

// The states of the matching automaton. A match starts in S_START at the
// first byte no earlier match took, and takes the longest run of bytes that
// ends in an accepting state (what each state accepts is in kAccept).
enum State : std::uint8_t {
  S_START,
  // States with transitions: the match may go on, so the next byte is read.
  S_AMP,         // `&`; accepts a lone `&`, which is skipped
  S_BAR,         // a vertical bar; a lone one is skipped
  S_BANG,        // `!`
  S_ASSIGN,      // `=`
  S_LESS,        // `<`
  S_GREATER,     // `>`
  S_DOT,         // `.`, maybe the start of `.5`
  S_INT,         // digits
  S_INT_DOT,     // digits and `.`: a number only if a digit follows
  S_FRAC,        // a number with a fraction
  S_EXP,         // ... and `e`: a number only if digits follow
  S_EXP_SIGN,    // ... and a sign
  S_EXP_DIGITS,  // ... and exponent digits
  S_IDENT,       // a name
  S_HASH,        // `#`; a lone one (no newline before the end) is skipped
  S_COMMENT,     // inside a comment
  S_BACKSLASH,   // a backslash; skipped unless a newline follows
  S_SQUOTE,      // `'`; skipped if no other `'` follows anywhere
  S_SQ_BODY,     // inside a single-quoted literal
  S_DQ_BODY,     // inside a double-quoted literal
  S_DQ_ESCAPE,   // after a backslash inside one: the next byte is kept as it is
  // Final states: no byte can lengthen the match, so none is read.
  S_NEWLINE,
  S_BLANK,
  S_COMMENT_END,   // a comment and the newline that ends it
  S_CONTINUATION,  // a backslash and a newline
  S_SKIP,          // one byte that belongs to no token
  S_STRING,
  S_QSTRING,
  // Final states of operator and punctuation tokens, which need no action.
  S_COMMA,
  S_AND,
  S_OR,
  S_EQ,
  S_NE,
  S_GE,
  S_LE,
  S_PLUS,
  S_MINUS,
  S_STAR,
  S_SLASH,
  S_LPAREN,
  S_RPAREN,
  kStateCount
};

inline constexpr State kFirstFinal = S_NEWLINE;
inline constexpr State kFirstOperator = S_COMMA;

// Transition targets past the states: the match cannot go on (kJam), or the
// byte read is a 0 (kZero), which the scanner looks at more closely.
inline constexpr std::uint8_t kZero = 0xFE;
inline constexpr std::uint8_t kJam = 0xFF;

using ClassSet = std::uint32_t;
constexpr ClassSet of(std::initializer_list<ByteClass> classes) {
  ClassSet s = 0;
  for (ByteClass c : classes) s |= ClassSet{1} << c;
  return s;
}
inline constexpr ClassSet kAny = ((ClassSet{1} << kClassCount) - 1) & ~of({C_END});
constexpr ClassSet any_but(std::initializer_list<ByteClass> classes) { return kAny & ~of(classes); }

struct Arc {
  State from;
  ClassSet on;
  State to;
};

// The token rules as transitions. Where two rules match runs of the same
// length the automaton's accepting state names the one listed first, so a
// byte that starts an operator is that operator, never a skipped byte.
inline constexpr Arc kArcs[] = {
    {S_START, of({C_OTHER}), S_SKIP},
    {S_START, of({C_DIGIT}), S_INT},
    {S_START, of({C_LETTER, C_E}), S_IDENT},
    {S_START, of({C_NEWLINE}), S_NEWLINE},
    {S_START, of({C_BLANK}), S_BLANK},
    {S_START, of({C_DQUOTE}), S_DQ_BODY},
    {S_START, of({C_SQUOTE}), S_SQUOTE},
    {S_START, of({C_COMMA}), S_COMMA},
    {S_START, of({C_AMP}), S_AMP},
    {S_START, of({C_BAR}), S_BAR},
    {S_START, of({C_BANG}), S_BANG},
    {S_START, of({C_EQUALS}), S_ASSIGN},
    {S_START, of({C_LESS}), S_LESS},
    {S_START, of({C_GREATER}), S_GREATER},
    {S_START, of({C_PLUS}), S_PLUS},
    {S_START, of({C_MINUS}), S_MINUS},
    {S_START, of({C_STAR}), S_STAR},
    {S_START, of({C_SLASH}), S_SLASH},
    {S_START, of({C_LPAREN}), S_LPAREN},
    {S_START, of({C_RPAREN}), S_RPAREN},
    {S_START, of({C_DOT}), S_DOT},
    {S_START, of({C_HASH}), S_HASH},
    {S_START, of({C_BACKSLASH}), S_BACKSLASH},
    // Two-byte operators. `<>` is a second spelling of `!=`.
    {S_AMP, of({C_AMP}), S_AND},
    {S_BAR, of({C_BAR}), S_OR},
    {S_BANG, of({C_EQUALS}), S_NE},
    {S_ASSIGN, of({C_EQUALS}), S_EQ},
    {S_LESS, of({C_EQUALS}), S_LE},
    {S_LESS, of({C_GREATER}), S_NE},
    {S_GREATER, of({C_EQUALS}), S_GE},
    // Numbers: digits, or digits (maybe none) and a fraction, then maybe an
    // exponent. An exponent belongs to a number only after a fraction, and a
    // number has no sign: `1e3` is `1` and the name `e3`, `-2` is MINUS and 2.
    {S_DOT, of({C_DIGIT}), S_FRAC},
    {S_INT, of({C_DIGIT}), S_INT},
    {S_INT, of({C_DOT}), S_INT_DOT},
    {S_INT_DOT, of({C_DIGIT}), S_FRAC},
    {S_FRAC, of({C_DIGIT}), S_FRAC},
    {S_FRAC, of({C_E}), S_EXP},
    {S_EXP, of({C_PLUS, C_MINUS}), S_EXP_SIGN},
    {S_EXP, of({C_DIGIT}), S_EXP_DIGITS},
    {S_EXP_SIGN, of({C_DIGIT}), S_EXP_DIGITS},
    {S_EXP_DIGITS, of({C_DIGIT}), S_EXP_DIGITS},
    {S_IDENT, of({C_LETTER, C_E, C_DIGIT}), S_IDENT},
    // A comment runs up to and including its newline, which is no NEWLINE
    // token: a comment behind a statement joins it to the next line.
    {S_HASH, of({C_NEWLINE}), S_COMMENT_END},
    {S_HASH, any_but({C_NEWLINE}), S_COMMENT},
    {S_COMMENT, of({C_NEWLINE}), S_COMMENT_END},
    {S_COMMENT, any_but({C_NEWLINE}), S_COMMENT},
    {S_BACKSLASH, of({C_NEWLINE}), S_CONTINUATION},
    // A single-quoted literal has no escapes and may span lines.
    {S_SQUOTE, of({C_SQUOTE}), S_QSTRING},
    {S_SQUOTE, any_but({C_SQUOTE}), S_SQ_BODY},
    {S_SQ_BODY, of({C_SQUOTE}), S_QSTRING},
    {S_SQ_BODY, any_but({C_SQUOTE}), S_SQ_BODY},
    // A double-quoted literal may span lines too; a backslash keeps the byte
    // after it, whatever it is, in the literal beside itself.
    {S_DQ_BODY, of({C_DQUOTE}), S_STRING},
    {S_DQ_BODY, of({C_BACKSLASH}), S_DQ_ESCAPE},
    {S_DQ_BODY, any_but({C_DQUOTE, C_BACKSLASH}), S_DQ_BODY},
    {S_DQ_ESCAPE, kAny, S_DQ_BODY},
};

// Rows of 32, a power of two, so that a row is found with a shift.
static_assert(kClassCount <= 32);
using TransitionTable = std::array<std::array<std::uint8_t, 32>, kStateCount>;

constexpr TransitionTable make_transitions() {
  TransitionTable t{};
  for (std::size_t s = 0; s < kStateCount; ++s) {
    t[s].fill(kJam);
    // A state that may go on must know whether a 0 is the end of the
    // buffered bytes; a final state never looks at the next byte at all.
    if (s < kFirstFinal) t[s][C_END] = kZero;
  }
  for (const Arc& a : kArcs) {
    for (std::size_t c = 0; c < kClassCount; ++c) {
      if ((a.on >> c) & 1U) t[a.from][c] = a.to;
    }
  }
  return t;
}

inline constexpr TransitionTable kNext = make_transitions();

// The first step of every match, from S_START, composed with the byte
// classes: one lookup by byte instead of two in a row, on the path from
// one token's end to the next token's first decision.
constexpr std::array<std::uint8_t, 256> make_start_steps() {
  std::array<std::uint8_t, 256> steps{};
  for (std::size_t b = 0; b < 256; ++b) steps[b] = kNext[S_START][kByteClass[b]];
  return steps;
}

inline constexpr std::array<std::uint8_t, 256> kStartStep = make_start_steps();

// States that stay put on some classes: a name, digits, a comment, a
// literal's body. The matcher runs through such a run of bytes in a loop of
// its own, whose steps do not wait on one another, instead of one
// dependent table step per byte. For that loop, each such state has a row
// of kStays: for every byte value, whether the byte keeps the state, which
// is the transition table and the byte classes composed.
constexpr std::array<bool, kStateCount> make_self_loops() {
  std::array<bool, kStateCount> loops{};
  for (std::size_t s = 0; s < kStateCount; ++s) {
    for (std::size_t c = 0; c < kClassCount; ++c) loops[s] = loops[s] || kNext[s][c] == s;
  }
  return loops;
}

inline constexpr std::array<bool, kStateCount> kSelfLoop = make_self_loops();

constexpr std::size_t count_self_loops() {
  std::size_t n = 0;
  for (bool loops : kSelfLoop) n += loops ? 1 : 0;
  return n;
}

struct StayTables {
  std::array<std::uint8_t, kStateCount> row{};  // of the state, in `stays`
  std::array<std::array<std::uint8_t, 256>, count_self_loops()> stays{};
};

constexpr StayTables make_stay_tables() {
  StayTables t;
  std::size_t next_row = 0;
  for (std::size_t s = 0; s < kStateCount; ++s) {
    if (!kSelfLoop[s]) continue;
    t.row[s] = static_cast<std::uint8_t>(next_row);
    for (std::size_t b = 0; b < 256; ++b) t.stays[next_row][b] = kNext[s][kByteClass[b]] == s ? 1 : 0;
    ++next_row;
  }
  return t;
}

inline constexpr StayTables kStayTables = make_stay_tables();

// What the match does when it ends in a state.
enum class Accept : std::uint8_t {
  kNone,      // not a complete match; back up to the last state that is
  kSkip,      // no token; matching goes on
  kSkipLine,  // no token, but a newline to count (comment, continuation)
  kToken,     // an operator or punctuation token
  kNewline,
  kNumber,
  kIdent,
  kString,
  kQString,
};

struct AcceptEntry {
  Accept accept;
  TokenKind kind;
};

constexpr std::array<AcceptEntry, kStateCount> make_accepts() {
  std::array<AcceptEntry, kStateCount> a{};
  a.fill({Accept::kNone, END_OF_INPUT});
  auto token = [&a](State s, TokenKind k) { a[s] = {Accept::kToken, k}; };
  a[S_AMP] = a[S_BAR] = a[S_HASH] = a[S_BACKSLASH] = a[S_SQUOTE] = a[S_SKIP] =
      a[S_BLANK] = {Accept::kSkip, END_OF_INPUT};
  a[S_COMMENT_END] = a[S_CONTINUATION] = {Accept::kSkipLine, END_OF_INPUT};
  a[S_NEWLINE] = {Accept::kNewline, NEWLINE};
  a[S_INT] = a[S_FRAC] = a[S_EXP_DIGITS] = {Accept::kNumber, NUMBER};
  a[S_IDENT] = {Accept::kIdent, IDENT};
  a[S_STRING] = {Accept::kString, STRING};
  a[S_QSTRING] = {Accept::kQString, QSTRING};
  token(S_BANG, NOT);
  token(S_ASSIGN, ASSIGN);
  token(S_LESS, LT);
  token(S_GREATER, GT);
  token(S_DOT, DOT);
  token(S_COMMA, COMMA);
  token(S_AND, AND);
  token(S_OR, OR);
  token(S_EQ, EQ);
  token(S_NE, NE);
  token(S_GE, GE);
  token(S_LE, LE);
  token(S_PLUS, PLUS);
  token(S_MINUS, MINUS);
  token(S_STAR, STAR);
  token(S_SLASH, SLASH);
  token(S_LPAREN, LPAREN);
  token(S_RPAREN, RPAREN);
  return a;
}

inline constexpr std::array<AcceptEntry, kStateCount> kAccept = make_accepts();

// Every path from S_START accepts at its first byte except the opening
// double quote, whose literal either closes or ends the input; so backing
// up always finds a match.
static_assert(kAccept[S_DQ_BODY].accept == Accept::kNone);

// The matcher returns the token of an operator's final state without
// looking at kAccept's action.
constexpr bool operators_only_return_tokens() {
  for (std::size_t s = kFirstOperator; s < kStateCount; ++s) {
    if (kAccept[s].accept != Accept::kToken) return false;
  }
  return true;
}
static_assert(operators_only_return_tokens());


}  // namespace zelk::lexical

#endif  // ZELK_SCANNER_LEXICAL_AUTOMATON_H_
