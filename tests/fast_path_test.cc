// The statement fast path gives, byte for byte, what the exact parser
// gives: each input is translated with the fast path and without it, and
// output, diagnostics, status and acceptance must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../bench/corpus.h"
#include "engine/block_source.h"
#include "engine/translation_run.h"
#include "error_place.h"
#include "io/memory_input.h"
#include "io/memory_source.h"
#include "io/string_sink.h"
#include "parser/statement_fast_path.h"
#include "statement_text.h"

namespace {

using namespace std::string_literals;

struct Translated {
  zelk::StringSink out;
  zelk::StringSink diagnostics;
  zelk::TranslationResult result{};
};

// `chunk` cuts the input into reads of that many bytes (0: as many as
// asked for), so that statements also straddle the buffer's refills.
void translate(const std::string& input, bool fast, std::size_t chunk, int first_line, Translated& run) {
  zelk::MemorySource source(input, chunk);
  zelk::RunBounds bounds;
  bounds.fast_path = fast;
  run.result = zelk::run_translation(source, run.out, false, run.diagnostics, first_line, bounds);
}

// The same through the blocks that the program reads a regular file in,
// with where a sequential reader's file offset would be left.
void translate_blocks(const std::string& input, bool fast, Translated& run, std::uint64_t& read_end) {
  zelk::MemoryInput file(input);
  zelk::BlockSource source(file, 0);
  zelk::RunBounds bounds;
  bounds.fast_path = fast;
  run.result = zelk::run_translation(source, run.out, false, run.diagnostics, 1, bounds);
  read_end = source.read_end();
}

void expect_same_runs(const std::string& input, const Translated& exact, const Translated& fast) {
  ASSERT_EQ(fast.out.text, exact.out.text) << ::testing::PrintToString(input.substr(0, 300));
  ASSERT_EQ(fast.diagnostics.text, exact.diagnostics.text) << ::testing::PrintToString(input.substr(0, 300));
  ASSERT_EQ(fast.result.exit_status, exact.result.exit_status);
  ASSERT_EQ(fast.result.accepted, exact.result.accepted);
  ASSERT_EQ(zelk_test::describe(fast.result.error), zelk_test::describe(exact.result.error))
      << ::testing::PrintToString(input.substr(0, 300));
}

// Both paths over the blocks a sequential reader reads: the same bytes out,
// and the same blocks read. `exact` keeps the exact path's run.
void expect_same_blocks(const std::string& input, const std::string& where, Translated& exact) {
  Translated fast;
  std::uint64_t exact_end = 0;
  std::uint64_t fast_end = 0;
  translate_blocks(input, false, exact, exact_end);
  translate_blocks(input, true, fast, fast_end);
  expect_same_runs(input, exact, fast);
  ASSERT_EQ(fast_end, exact_end) << where;
}

void expect_same(const std::string& input, std::size_t chunk = 0, int first_line = 1) {
  Translated exact;
  Translated fast;
  translate(input, false, chunk, first_line, exact);
  translate(input, true, chunk, first_line, fast);
  expect_same_runs(input, exact, fast);
}

// The fast path alone on `input`: whether it takes it, and then its output
// and how many bytes it took.
bool fast_translation(const std::string& input, std::string& output, std::size_t& taken) {
  static const zelk::StatementFastPath fast;
  std::string bytes = input + std::string(32, '\0');  // end marks and slack
  std::string out(4096, '\0');
  zelk::StatementFastPath::Result r;
  zelk::NumberCache numbers;
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!fast.translate(begin, begin + input.size(), out.data(), out.data() + out.size(), r, &numbers)) {
    return false;
  }
  output.assign(out.data(), r.end);
  taken = r.taken;
  return true;
}

TEST(FastPathTest, TakesPlainStatements) {
  // What it is for: these go through it, whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x = f(a, 2)\n", "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n"},
      {"y = -a.f + 0.5\n", "VAR[a]NUM[-1.000000e+00]EXEC[:mul,2]EXEC[f,1]NUM[5.000000e-01]EXEC[:add,2]=>y\n"},
      {"a < b == c\n", "VAR[a]VAR[b]VAR[c]EXEC[:eq,2]EXEC[:lt,2]\n"},
      {"a || b && !c\n", "VAR[a]VAR[b]EXEC[:or,2]VAR[c]EXEC[:not,1]EXEC[:and,2]\n"},
      {"msg = say(\"h]i\", 'x'), now()\n", "STR[h]]i]QSTR[x]EXEC[say,2]EXEC[now,0]=>msg\n"},
      {"f((a, b), g(c))\n", "VAR[a]VAR[b]VAR[c]EXEC[g,2]EXEC[f,2]\n"},
      {"a + # note\n b \\\n * 2\n", "VAR[a]VAR[b]NUM[2.000000e+00]EXEC[:mul,2]EXEC[:add,2]\n"},
      {"\n", ""},
  };
  for (const auto& [input, output] : cases) {
    std::string got;
    std::size_t taken = 0;
    ASSERT_TRUE(fast_translation(input, got, taken)) << input;
    EXPECT_EQ(taken, input.size());
    EXPECT_EQ(got, output);
  }
}

TEST(FastPathTest, TakesTheCountsThatListsLeaveBehind) {
  // A comma list that no call takes leaves its count to the next call of
  // the statement; the fast path keeps the one counter the parser keeps.
  for (std::string input : {"(a, b).f\n", "f((a, b), c)\n", "(a, b) + f(c)\n", "(a, b) + f().g\n",
                            "(a, b) + f()\n", "x = (a, (b, c)).f.g, h(d)\n", "a, b\n", "-(a, b).f\n"}) {
    std::string got;
    std::size_t taken = 0;
    ASSERT_TRUE(fast_translation(input, got, taken)) << input;
    Translated exact;
    translate(input, false, 0, 1, exact);
    EXPECT_EQ(got, exact.out.text) << input;
  }
}

TEST(FastPathTest, HandsOverWhatItDoesNotTake) {
  // Each of these is rejected, or read another way, by the exact parser;
  // the fast path must hand it over and the result must be the same.
  const std::vector<std::string> inputs = {
      "a +\n",
      "a b\n",
      "(a\n",
      "a)\n",
      "f(a,)\n",
      "f(,)\n",
      "a = b = c\n",
      "(a) = 1\n",
      "f(x) = 1\n",
      "a.f(x)\n",
      "f(a)(b)\n",
      "+2\n",
      "a .5\n",
      "1.x\n",
      "1.5e\n",
      "1.5e+\n",
      "1e3\n",
      "12abc\n",
      "a & b\n",
      "a | b\n",
      "a &+ b\n",
      "a ! b\n",
      "a = \n",
      "x = \"open\n",
      "x = 'open\n",
      "a\r\n",
      "a \\ b\n",
      "a # no newline",
      "a + b",
      std::string("a\0b\n", 4),
      std::string("\"x\0y\"\n", 6),
      "a = 1\n)\n",
      "x = \"a\\\nb\"\n",
      "s = 'm\nn'\n",
      "-\n",
      "!=a\n",
      "a => b\n",
      "a <> b\n",
      "a =! b\n",
  };
  for (const std::string& input : inputs) expect_same(input);
}

TEST(FastPathTest, LiteralsFromOneLoadAndFromTheByteLoop) {
  // A literal is read from the 32 bytes after its quote where it closes
  // there with at most one doubled byte and no 0, and by the byte loop
  // otherwise; the statements after it put those 32 bytes in what the fast
  // path is given. Escapes in runs of backslashes of both parities, across
  // the middle of the 32 bytes, and at either end of them.
  const std::string a14(14, 'a');
  const std::string a15(15, 'a');
  const std::vector<std::string> bodies = {
      "",
      "a",
      "]",
      "a]b",
      "a]]b",
      "]x]",
      "x\\]",
      "a\\\"b",
      "a\\\\",
      "\\\\\\\"x",
      "\\",
      "'q'",
      "\"",
      "\\\\",
      std::string(31, 'a'),
      std::string(32, 'a'),
      std::string(30, 'a') + "]",
      std::string(31, ']'),
      a14 + "\\\\\\\"b",
      a15 + "\\\"b",
      a15 + "\\\\",
      a15 + "]" + a15,
      std::string("a\0b", 3),
  };
  std::string after;
  for (int i = 0; i < 12; ++i) after += "y = 1\n";
  for (const char quote : {'"', '\''}) {
    for (const std::string& body : bodies) {
      const std::string line = "x = "s + quote + body + quote + "\n";
      expect_same(line + after);
      std::string got;
      std::size_t taken = 0;
      if (fast_translation(line + after, got, taken)) {
        Translated exact;
        translate(line, false, 0, 1, exact);
        EXPECT_EQ(taken, line.size()) << line;
        EXPECT_EQ(got, exact.out.text) << line;
      }
    }
  }
}

TEST(FastPathTest, SaysWhenOnlyTheEndOfTheBytesStoppedIt) {
  // Cut: the scanner would read on, every byte so far being one the fast
  // path takes. Not cut: it gave up at a byte before the end, where the
  // exact parser may stop without reading on.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"x = a +", true},      {"x = f(a, ", true}, {"x = long_na", true},   {"x = 12", true},
      {"x = 1.", true},       {"x = 1.5e+", true}, {"x = a.", true},        {"s = \"text", true},
      {"s = \"text\\", true}, {"s = 'te", true},   {"a # a comment", true}, {"a \\", true},
      {"x = a <", true},      {"x", true},         {"x = a + )", false},    {"x = a b c", false},
      {"x = \"a\" b", false}, {"a \\ b", false},   {"x = 1.y", false},
  };
  static const zelk::StatementFastPath fast;
  for (const auto& [input, cut] : cases) {
    std::string bytes = input + std::string(32, '\0');  // end marks and slack
    std::string out(4096, '\0');
    zelk::StatementFastPath::Result r;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    ASSERT_FALSE(fast.translate(begin, begin + input.size(), out.data(), out.data() + out.size(), r, nullptr))
        << input;
    EXPECT_EQ(r.cut, cut) << input;
  }
}

TEST(FastPathTest, ParseStackLimits) {
  // Nesting far beyond what the fast path takes, up to the stack's limit.
  auto repeat = [](const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  for (int n : {60, 64, 65, 9997, 9998, 9999}) {
    expect_same(repeat("-", n) + "a\n");
    expect_same("b\n" + repeat("-", n) + "a\n");
    expect_same(repeat("(", n) + "a" + repeat(")", n) + "\n");
    expect_same("f(" + repeat("a, ", n / 2) + "a)\n");
    expect_same(repeat("a < ", n / 2) + "a\n");
  }
}

using zelk_test::random_statements;

TEST(FastPathTest, RandomStatements) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string input = random_statements(rng, 1 + rng() % 30);
    std::size_t chunk = rng() % 3 == 0 ? 1 + rng() % 64 : 0;
    expect_same(input, chunk, static_cast<int>(rng() % 7) - 3);
  }
}

TEST(FastPathTest, GeneratedCorpora) {
  // The benchmark's corpus: valid statements of every shape, read whole and
  // in reads that cut statements anywhere.
  for (std::uint64_t seed : {1U, 2U, 3U}) {
    std::string input = zelk_bench::make_corpus({std::uint64_t{1} << 20, 200, seed});
    expect_same(input);
    expect_same(input, 4093);
  }
}

TEST(FastPathTest, ReadsNoFurtherThanTheExactPath) {
  // A statement cut by the end of the bytes read so far is read on and
  // tried again: that must read the same blocks as the exact path, which
  // reads on only as far as it gets. Errors and literals near the ends of
  // the 8 KiB reads show a read too many.
  std::string corpus = zelk_bench::make_corpus({std::uint64_t{1} << 16, 200, 9});
  const std::vector<std::string> faults = {")", "\"unclosed\n", "# comment to the end", "\\", "f(", "&",
                                           "1."};
  for (std::size_t block = 8192; block < corpus.size(); block += 8192) {
    for (std::size_t back = 1; back < 120; back += 7) {
      for (const std::string& fault : faults) {
        std::string input = corpus.substr(0, block - back) + fault + corpus.substr(block - back);
        Translated exact;
        expect_same_blocks(
            input, "a fault " + std::to_string(back) + " bytes before byte " + std::to_string(block), exact);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  // And with nothing wrong, and the input cut short within a statement.
  for (std::size_t size : {corpus.size(), std::size_t{8192 * 3 + 17}, std::size_t{8192 * 5 - 1}}) {
    Translated exact;
    Translated fast;
    std::uint64_t exact_end = 0;
    std::uint64_t fast_end = 0;
    translate_blocks(corpus.substr(0, size), false, exact, exact_end);
    translate_blocks(corpus.substr(0, size), true, fast, fast_end);
    expect_same_runs(corpus, exact, fast);
    ASSERT_EQ(fast_end, exact_end);
  }
}

// The fast path alone on `input`, statement after statement, as the parser
// asks it: the run, and its output.
zelk::StatementFastPath::RunResult fast_run(const std::string& input, std::size_t bound, std::size_t full,
                                            std::string& output) {
  static const zelk::StatementFastPath fast;
  std::string bytes = input + std::string(32, '\0');  // end marks and slack
  std::string out(4096, '\0');
  zelk::NumberCache numbers;
  zelk::StatementFastPath::RunResult run;
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  fast.translate_run(begin, begin + input.size(), bound, out.data(), out.data() + full,
                     out.data() + out.size(), run, &numbers);
  output.assign(out.data(), run.end);
  return run;
}

TEST(FastPathTest, RunsGoOnToAStatementTheyDecline) {
  using Stop = zelk::StatementFastPath::Stop;
  const std::string taken = "a = 1\n\nb + # two\n  c \\\n * d(e, 'f')\n";
  Translated exact;
  translate(taken, false, 0, 1, exact);
  struct Case {
    std::string input;
    std::size_t statements;
    Stop stop;
  };
  const std::vector<Case> cases = {
      {taken + "a\r\nb\n", 3, Stop::kDeclined},
      {taken + "(a\nb\n", 3, Stop::kDeclined},
      {taken + "a +", 3, Stop::kCut},
      {taken + "s = \"open", 3, Stop::kCut},
      {taken, 3, Stop::kCut},
  };
  for (const Case& c : cases) {
    std::string got;
    zelk::StatementFastPath::RunResult run = fast_run(c.input, SIZE_MAX, 4096, got);
    EXPECT_EQ(run.statements, c.statements) << c.input;
    EXPECT_EQ(run.stop, c.stop) << c.input;
    EXPECT_EQ(run.taken, taken.size()) << c.input;
    EXPECT_EQ(run.lines, 5U) << c.input;
    EXPECT_EQ(got, exact.out.text) << c.input;
  }
  // A declined statement first: nothing is taken.
  std::string got;
  zelk::StatementFastPath::RunResult run = fast_run("a\r\n" + taken, SIZE_MAX, 4096, got);
  EXPECT_EQ(run.statements, 0U);
  EXPECT_EQ(run.stop, Stop::kDeclined);
  EXPECT_EQ(run.taken, 0U);
}

TEST(FastPathTest, RunsStopAtTheBoundAndAtAFullOutput) {
  using Stop = zelk::StatementFastPath::Stop;
  const std::string input = "a = 1\nb\nc\n";
  std::string got;
  // The statement that ends past the bound is the last taken.
  for (const auto& [bound, statements] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 3}}) {
    zelk::StatementFastPath::RunResult run = fast_run(input, bound, 4096, got);
    EXPECT_EQ(run.statements, statements) << bound;
    EXPECT_EQ(run.stop, Stop::kBound) << bound;
  }
  // Output at or past `full` ends the run after the statement that put it
  // there, an empty line's too.
  zelk::StatementFastPath::RunResult run = fast_run(input, SIZE_MAX, 0, got);
  EXPECT_EQ(run.statements, 1U);
  EXPECT_EQ(run.stop, Stop::kFull);
  run = fast_run("\n" + input, SIZE_MAX, 0, got);
  EXPECT_EQ(run.statements, 1U);
  EXPECT_EQ(run.stop, Stop::kFull);
  run = fast_run(input, SIZE_MAX, 22, got);
  EXPECT_EQ(run.statements, 2U);
  EXPECT_EQ(got, "NUM[1.000000e+00]=>a\nVAR[b]\n");
}

TEST(FastPathTest, DeclinedStatementsAmongTakenOnes) {
  // Statements the exact parser takes and the fast path declines, put in a
  // run of statements it takes: in the middle of the run, at the start of
  // a block read, and cut by the end of one; the fast path takes the
  // lines back after each, and reads the blocks the exact path reads.
  const std::vector<std::string> plain = {
      "a = b + c * 2\n",     "f(x, 'y]') - 1.5\n", "z = -w.g < 3\n", "n = !(p || q) && \"s\"\n", "\n",
      "m = k # note\n + 1\n"};
  // Whole statements up to `size` bytes, then empty lines up to it.
  auto run_of = [&](std::size_t size) {
    std::string s;
    for (std::size_t i = 0; s.size() + plain[i % plain.size()].size() <= size; ++i)
      s += plain[i % plain.size()];
    s.append(size - s.size(), '\n');
    return s;
  };
  const std::vector<std::string> declined = {
      "x = a\r\n", "y = " + std::string(70, '-') + "b\n",
      "z = f(" + std::string(70, '(') + "c" + std::string(70, ')') + ")\n"};
  auto check = [&](const std::string& input, const std::string& where) {
    Translated exact;
    expect_same_blocks(input, where, exact);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(exact.diagnostics.text.empty()) << where;
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{61}}) expect_same(input, chunk);
  };
  const std::string tail = run_of(9000);
  for (const std::string& statement : declined) {
    check(run_of(3000) + statement + tail, "in the middle");
    check(run_of(3000) + statement + statement + tail, "two in a row");
    check(statement + tail, "first");
    check(tail + statement, "last");
    for (std::size_t block : {std::size_t{8192}, std::size_t{16384}}) {
      check(run_of(block) + statement + tail, "at the start of a block");
      for (std::size_t back : {std::size_t{1}, std::size_t{3}, statement.size() - 1}) {
        check(run_of(block - back) + statement + tail, "cut by the end of a block");
      }
    }
  }
}

TEST(FastPathTest, RandomBytes) {
  std::mt19937 rng(77);
  const std::string alphabet = zelk_test::with_token_bytes("ab_E1.5e#\\\"' \t\n\r\0]x"s);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    for (std::size_t n = rng() % 80; n > 0; --n) input += alphabet[rng() % alphabet.size()];
    expect_same(input, rng() % 2 == 0 ? 0 : 1 + rng() % 16);
  }
}

}  // namespace
