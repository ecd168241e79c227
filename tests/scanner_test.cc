/*
 * Runs the scanner over inputs held in memory and compares the tokens, line numbers and table
 * entries with expected ones. The table cases are copied out token by token and scanned both whole
 * and in small chunks, which must give equal lists. The hash test compares two complete scans of
 * related inputs, statement notes and last line included. Other tests step a scanner by hand, or
 * call the name and literal tables directly, to check sharing, numbering and growth. A token's
 * value is looked up through the scanner that returned it, so it is read before the next token is
 * asked for.
 */
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/memory_source.h"

namespace zelk {
namespace {

// A token as the tests write it: kind, text, and the value where the kind
// has one ("1500" for a number, the stored text for a literal, the name for
// an identifier).
struct Tok {
  int kind;
  std::string text;
  std::string value;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << token_kind_name(t.kind) << " '" << t.text << "' " << t.value;
}

// Describes the token that next_token() has just returned, so `kind` must be that token's kind: it
// selects which field of the value is read. A literal's text comes from the table by its slot,
// which must not have been released yet.
std::string value_of(Scanner& s, int kind) {
  const TokenValue& v = s.token_value();
  switch (kind) {
    case NUMBER: {
      char buf[64];
      // Seventeen significant digits tell any two doubles apart, so the tables pin the exact
      // value: `.3` is expected as 0.29999999999999999, and an overflowing number as `inf`.
      std::snprintf(buf, sizeof buf, "%.17g", v.number);
      return buf;
    }
    case STRING:
    case QSTRING:
      return std::string(s.literals().text(v.slot));
    case IDENT:
      return v.entry->name;
    default:
      return "";
  }
}

// Every token up to and including the last one (END_OF_INPUT or
// UNCLOSED_STRING), read in chunks of `chunk` bytes (0: as much as asked).
std::vector<Tok> scan(std::string_view input, std::size_t chunk = 0) {
  MemorySource source(input, chunk);
  Scanner s(source, 1);
  std::vector<Tok> out;
  for (;;) {
    int kind = s.next_token();
    // The strings are copies, so the list outlives the scanner and its source, which are both gone
    // when scan() returns.
    out.push_back({kind, std::string(s.token_text()), value_of(s, kind)});
    if (kind == END_OF_INPUT || kind == UNCLOSED_STRING) return out;
  }
}

const Tok kEnd{END_OF_INPUT, "", ""};

struct ScanCase {
  // Becomes part of the test's name once other characters are replaced by `_`, so two cases must
  // still differ after that.
  const char* name;
  std::string input;
  std::vector<Tok> tokens;  // END_OF_INPUT is added
};

const std::vector<ScanCase>& scan_cases() {
  // A STRING's text lacks its opening quote but keeps the closing one, while a QSTRING's has both;
  // neither quote is in the value, where each `]` is doubled: `"a]b"` has text `a]b"` and value
  // `a]]b`. An exponent needs a fraction before it and a digit in it, so `1e3` is 1 and `e3`, and
  // `1.5e+` is 1.5, `e` and `+`. Inputs holding a zero byte give their length, or they would be
  // cut there, and are split after hex escapes that a following `d` or `e` would extend.
  static const std::vector<ScanCase> cases = {
      {"statement",
       "x = f(a, 2)\n",
       {{IDENT, "x", "x"},
        {ASSIGN, "=", ""},
        {IDENT, "f", "f"},
        {LPAREN, "(", ""},
        {IDENT, "a", "a"},
        {COMMA, ",", ""},
        {NUMBER, "2", "2"},
        {RPAREN, ")", ""},
        {NEWLINE, "\n", ""}}},
      {"numbers",
       "1.5e+3 .5 007 1. 12abc 0x1F",
       {{NUMBER, "1.5e+3", "1500"},
        {NUMBER, ".5", "0.5"},
        {NUMBER, "007", "7"},
        {NUMBER, "1", "1"},
        {DOT, ".", ""},
        {NUMBER, "12", "12"},
        {IDENT, "abc", "abc"},
        {NUMBER, "0", "0"},
        {IDENT, "x1F", "x1F"}}},
      {"number backing up",
       "1.2.3 1.5e 1.5e+ 1e3 1.x",
       {{NUMBER, "1.2", "1.2"},
        {NUMBER, ".3", "0.29999999999999999"},
        {NUMBER, "1.5", "1.5"},
        {IDENT, "e", "e"},
        {NUMBER, "1.5", "1.5"},
        {IDENT, "e", "e"},
        {PLUS, "+", ""},
        {NUMBER, "1", "1"},
        {IDENT, "e3", "e3"},
        {NUMBER, "1", "1"},
        {DOT, ".", ""},
        {IDENT, "x", "x"}}},
      {"number out of range", "1.0e400 1.0e-400", {{NUMBER, "1.0e400", "inf"}, {NUMBER, "1.0e-400", "0"}}},
      {"operators",
       "<<=>>===!!=&&&|||<>+-*/",
       {{LT, "<", ""},
        {LE, "<=", ""},
        {GT, ">", ""},
        {GE, ">=", ""},
        {EQ, "==", ""},
        {NOT, "!", ""},
        {NE, "!=", ""},
        {AND, "&&", ""},
        {OR, "||", ""},
        {NE, "<>", ""},
        {PLUS, "+", ""},
        {MINUS, "-", ""},
        {STAR, "*", ""},
        {SLASH, "/", ""}}},
      {"comment joins lines",
       "x = 1 # note\ny = 2\n",
       {{IDENT, "x", "x"},
        {ASSIGN, "=", ""},
        {NUMBER, "1", "1"},
        {IDENT, "y", "y"},
        {ASSIGN, "=", ""},
        {NUMBER, "2", "2"},
        {NEWLINE, "\n", ""}}},
      {"continuation and lone backslash",
       "a\\\nb\\c",
       {{IDENT, "a", "a"}, {IDENT, "b", "b"}, {IDENT, "c", "c"}}},
      {"carriage return",
       "a\r\nb\\\r\n",
       {{IDENT, "a", "a"}, {NEWLINE, "\n", ""}, {IDENT, "b", "b"}, {NEWLINE, "\n", ""}}},
      {"bracket doubling", "\"a]b\" '[x]'", {{STRING, "a]b\"", "a]]b"}, {QSTRING, "'[x]'", "[x]]"}}},
      {"empty literals", "\"\" ''", {{STRING, "\"", ""}, {QSTRING, "''", ""}}},
      {"literals keep escapes",
       "\"a\\\"b\" \"\\\\\" 'a\\'",
       {{STRING, "a\\\"b\"", "a\\\"b"}, {STRING, "\\\\\"", "\\\\"}, {QSTRING, "'a\\'", "a\\"}}},
      {"backslash newline stays in a literal", "\"x\\\ny\"", {{STRING, "x\\\ny\"", "x\\\ny"}}},
      {"literals span lines", "\"a\nb\" 'c\nd'", {{STRING, "a\nb\"", "a\nb"}, {QSTRING, "'c\nd'", "c\nd"}}},
      {"unmatched quote is skipped", "'abc", {{IDENT, "abc", "abc"}}},
      {"hash at end of input", "#abc", {{IDENT, "abc", "abc"}}},
      {"hashes at end of input", "x ## #a#1 # #", {{IDENT, "x", "x"}, {IDENT, "a", "a"}, {NUMBER, "1", "1"}}},
      {"lone ampersand and bar", "a&b|c", {{IDENT, "a", "a"}, {IDENT, "b", "b"}, {IDENT, "c", "c"}}},
      {"bytes without rules",
       std::string("abc\xe9"
                   "d\x01\x00"
                   "e$:;?[]{}",
                   16),
       {{IDENT, "abc", "abc"}, {IDENT, "d", "d"}, {IDENT, "e", "e"}}},
      {"zero byte inside literals",
       std::string("\"a\0b\" 'c\0d'", 11),
       {{STRING, std::string("a\0b\"", 4), std::string("a\0b", 3)},
        {QSTRING, std::string("'c\0d'", 5), std::string("c\0d", 3)}}},
      {"empty input", "", {}},
  };
  return cases;
}

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, TokensTextsAndValues) {
  std::vector<Tok> expected = GetParam().tokens;
  // Added to every case, so an input that ends in UNCLOSED_STRING cannot be in this table; those
  // have their own test.
  expected.push_back(kEnd);
  EXPECT_EQ(scan(GetParam().input), expected);
}

// However the bytes arrive, the tokens are the same.
TEST_P(ScanTable, SameInAnyChunks) {
  std::vector<Tok> whole = scan(GetParam().input);
  // With chunks of one byte a read ends inside every token longer than that, such as between the
  // two bytes of `<=` or between a backslash and its newline.
  for (std::size_t chunk : {1U, 2U, 3U, 7U}) {
    EXPECT_EQ(scan(GetParam().input, chunk), whole) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Scanner, ScanTable, ::testing::ValuesIn(scan_cases()), [](const auto& test) {
  std::string n = test.param.name;
  // GoogleTest takes only letters, digits and underscores in a parameter's name: `number backing
  // up` becomes `number_backing_up`.
  for (char& c : n) {
    // The cast matters because isalnum is undefined for a negative char other than EOF.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
});

// The tokens to the end, and the notes the statement at the end has.
struct ScanEnd {
  std::vector<Tok> tokens;
  std::vector<ScanNote> notes;
  int line = 0;
  bool operator==(const ScanEnd&) const = default;
};

// Gathers tokens as scan() does, but keeps the scanner alive after the last one to ask it for the
// notes and the line number. Two inputs can then be compared by the state they leave behind too.
ScanEnd scan_to_end(std::string_view input, std::size_t chunk) {
  MemorySource source(input, chunk);
  Scanner s(source, 1);
  ScanEnd e;
  for (;;) {
    int kind = s.next_token();
    e.tokens.push_back({kind, std::string(s.token_text()), value_of(s, kind)});
    if (kind == END_OF_INPUT || kind == UNCLOSED_STRING) break;
  }
  e.notes = s.error_place(ErrorPlace::Kind::kSyntax, "").notes;
  e.line = s.line_number();
  return e;
}

// A `#` that no newline follows before the end of the input is a byte
// skipped, like `$`, whatever lies between such bytes, however many there
// are and however the bytes arrive. (The scanner stops looking past the
// `#`s after the first: a run of them once took time quadratic in its
// length.)
TEST(Scanner, HashesThatNoNewlineFollowsAreSkippedBytes) {
  // The fixed seed makes every run try the same inputs.
  std::mt19937 random(11);
  // Four of the sixteen bytes are `#`. With no newline among them, no `#` drawn from here can
  // begin a comment, and with no quote nothing can hide one in a literal. The zero byte is
  // appended apart because a C string would end at it.
  const std::string bytes = std::string("####  $ab1+(.\\\t") + '\0';
  for (int round = 0; round < 400; ++round) {
    std::string input = round % 2 == 0 ? "x = 1 # c\ny = 2\n" : "";
    // The comment in the opening lines does end in a newline, so its `#` must stay: the
    // replacement by `$` starts only after this point.
    const std::size_t head = input.size();
    // Every fiftieth round may draw up to 19,999 bytes, the others at most 39.
    const std::size_t size = random() % (round % 50 == 0 ? 20000 : 40);
    for (std::size_t i = 0; i < size; ++i) input += bytes[random() % bytes.size()];
    std::string dollars = input;
    for (std::size_t i = head; i < dollars.size(); ++i) {
      if (dollars[i] == '#') dollars[i] = '$';
    }
    for (std::size_t chunk : {0U, 1U, 5U}) {
      EXPECT_EQ(scan_to_end(input, chunk), scan_to_end(dollars, chunk))
          << "input " << input << ", chunk " << chunk;
    }
  }
}

TEST(Scanner, UnclosedDoubleQuotedLiteral) {
  // The ends of input tried are after plain text, right after a backslash, and after an escaped
  // newline. Only the last token is compared, since `a` and `=` come before the literal in the
  // first input. A lone single quote differs: it is skipped, as the table shows.
  for (std::string input : {"a = \"abc", "\"x\\", "\"x\\\ny"}) {
    std::vector<Tok> t = scan(input);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), (Tok{UNCLOSED_STRING, "", ""})) << input;
  }
}

TEST(Scanner, LineNumbers) {
  // Counted: NEWLINE tokens (before they are returned), comment ends and
  // continuations. Not counted: newlines inside literals.
  MemorySource source("a\n# c\nb\\\n\"x\ny\" 'p\nq'\n", 0);
  Scanner s(source, 10);
  std::vector<std::pair<int, int>> got;
  // The number is read after the token is returned, so a NEWLINE shows the line it leads to: `a`
  // is on 10 and its newline gives 11. The comment's end makes 12 for `b`, the continuation 13 for
  // both literals, and the last newline 14.
  for (int kind; (kind = s.next_token()) != END_OF_INPUT;) got.emplace_back(kind, s.line_number());
  std::vector<std::pair<int, int>> expected = {{IDENT, 10},  {NEWLINE, 11}, {IDENT, 12},
                                               {STRING, 13}, {QSTRING, 13}, {NEWLINE, 14}};
  EXPECT_EQ(got, expected);
}

TEST(Scanner, LineNumberWraps) {
  MemorySource source("\n\n", 0);
  Scanner s(source, 2147483647);
  s.next_token();
  // The smallest int is written as a difference because 2147483648 itself does not fit in an int.
  EXPECT_EQ(s.line_number(), -2147483647 - 1);
  s.next_token();
  EXPECT_EQ(s.line_number(), -2147483647);
}

TEST(Scanner, EqualNamesShareAnEntry) {
  MemorySource source("x f a f A x\n", 0);
  Scanner s(source, 1);
  std::vector<NameEntry*> entries;
  while (s.next_token() == IDENT) entries.push_back(s.token_value().entry);
  // The entries are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[1], entries[3]);
  EXPECT_EQ(entries[0], entries[5]);
  EXPECT_NE(entries[2], entries[4]);  // `a` and `A` are two names
  EXPECT_EQ(s.names().size(), 4u);
}

// Enough names that the index outgrows the caches and the scanner starts to
// fetch names ahead of their lookups; runs of name bytes inside literals,
// comments and numbers, and names cut by the ends of reads, are among them.
TEST(Scanner, ManyNamesAreEachInternedOnce) {
  // Each line yields two identifiers, the name at its start and the one right after the `1`, so 2
  // rounds of 40,000 lines give 160,000. The name in the literal and the one in the comment must
  // not be counted or interned.
  std::string input;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40000; ++i) {
      std::string n = "name" + std::to_string(i);
      input += n + " = '" + n + "x' + 1" + n + " # " + n + "\n";
    }
  }
  for (std::size_t chunk : {0U, 4093U}) {
    MemorySource source(input, chunk);
    Scanner s(source, 1);
    std::unordered_map<std::string, NameEntry*> entry_of;
    std::size_t names = 0;
    for (int kind; (kind = s.next_token()) != END_OF_INPUT;) {
      // Releases each literal once it is seen, so that the 80,000 of them do not pile up.
      if (kind == QSTRING) s.literals().release(s.token_value().slot);
      if (kind != IDENT) continue;
      NameEntry* e = s.token_value().entry;
      ASSERT_EQ(e->name, s.token_text());
      // emplace keeps an entry already there, so the check below holds trivially for a new name
      // and compares pointers for a repeated one.
      auto [it, is_new] = entry_of.emplace(e->name, e);
      ASSERT_EQ(it->second, e) << e->name;
      ++names;
    }
    EXPECT_EQ(names, 160000u);
    EXPECT_EQ(s.names().size(), 40000u);
    // Shows that the input was large enough to reach the state this test is about; with fewer
    // names the checks above could pass without it.
    EXPECT_TRUE(s.names().lookups_miss_cache());
  }
}

TEST(Scanner, EveryLiteralTakesASlot) {
  MemorySource source("\"s\" \"s\" 'q'", 0);
  Scanner s(source, 1);
  std::vector<std::uint32_t> slots;
  while (s.next_token() != END_OF_INPUT) slots.push_back(s.token_value().slot);
  // Equal literals are not shared, unlike names: the two `"s"` get slots 1 and 2. Both kinds of
  // literal draw from one numbering, which starts at 1.
  EXPECT_EQ(slots, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(NameTable, EveryNameIsFoundThroughGrowthsOfTheIndex) {
  NameTable t;
  auto name = [](int i) {
    std::string n = "n";
    n += std::to_string(i);
    return n;
  };
  std::vector<NameEntry*> made;
  for (int i = 0; i < 5000; ++i) made.push_back(t.intern(name(i)));
  // The pointers were taken while the index was still growing, so this also shows that growth
  // leaves the entries where they were.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(t.intern(name(i)), made[static_cast<std::size_t>(i)]);
  EXPECT_EQ(t.size(), 5000u);
  EXPECT_EQ(made[0]->name, "n0");
}

TEST(LiteralTable, SlotsAreNumberedAndReleased) {
  LiteralTable t;
  EXPECT_EQ(t.store("a]"), 1u);
  EXPECT_EQ(t.store("b"), 2u);
  EXPECT_EQ(t.text(1), "a]]");
  t.release(1);
  t.release(2);
  EXPECT_EQ(t.live(), 0u);  // memory does not grow with the number of literals
  // Released numbers are not handed out again: the count goes on at 3 although no literal is live.
  EXPECT_EQ(t.store("c"), 3u);
  EXPECT_EQ(t.text(3), "c");
}

TEST(Scanner, LongTokensGrowTheBuffer) {
  std::string name(30000, 'n');
  std::string body;
  // Nine bytes a line, 36,000 in all. The backslash keeps each inner quote from ending the
  // literal, and its 4,000 newlines are not counted, so the line number after the final NEWLINE is
  // 2.
  for (int i = 0; i < 4000; ++i) body += "line ]\\\"\n";
  // MemorySource keeps a view of its bytes: they must outlive it.
  const std::string input = name + " \"" + body + "\"\n";
  for (std::size_t chunk : {0U, 1000U, 8191U}) {
    MemorySource source(input, chunk);
    Scanner s(source, 1);
    ASSERT_EQ(s.next_token(), IDENT);
    EXPECT_EQ(s.token_text(), name);
    ASSERT_EQ(s.next_token(), STRING);
    EXPECT_EQ(s.token_text(), body + "\"");
    EXPECT_EQ(s.next_token(), NEWLINE);
    EXPECT_EQ(s.line_number(), 2);
  }
}

// A source that fails after handing out its bytes.
class FailingSource final : public InputSource {
 public:
  // The first call gives at most two bytes and every later one reports failure through the second
  // field, which an ordinary read leaves false.
  Result read(char* destination, std::size_t room) override {
    if (done_) return {0, true};
    done_ = true;
    std::size_t n = std::min<std::size_t>(room, 2);
    std::memcpy(destination, "ab", n);
    return {n, false};
  }

 private:
  bool done_ = false;
};

TEST(Scanner, ReadFailureIsFatal) {
  FailingSource source;
  Scanner s(source, 1);
  try {
    // The first call already fails: `ab` could go on as a longer name, so the scanner has to read
    // again before it can return the token.
    s.next_token();
    FAIL() << "no fatal error";
  } catch (const ScannerFatal& f) {
    EXPECT_STREQ(f.message, "input in flex scanner failed");
  }
}

TEST(TokenKinds, Names) {
  EXPECT_EQ(token_kind_name(IDENT), "IDENT");
  // Pins the number behind IDENT as well as its name; a number that is no token kind gives `?`.
  EXPECT_EQ(token_kind_name(262), "IDENT");
  EXPECT_EQ(token_kind_name(999), "?");
}

}  // namespace
}  // namespace zelk
