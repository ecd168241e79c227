// zelk when things go wrong around it: standard input closed or not
// readable, standard output full or closed early, a memory limit, nesting
// past the parse stack, bytes that are no language at all, input that
// trickles in. Each case checks the message, the exit status, and that the
// output produced before the fault is intact.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "process.h"
#include "statement_text.h"

namespace {

using zelk_test::Invocation;
using zelk_test::Outcome;

// Whether the program was built with AddressSanitizer, which reserves far
// more address space than any limit a test could set. The tests and the
// program are built with the same options.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string repeat(std::string_view unit, std::size_t count) {
  std::string s;
  s.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) s.append(unit);
  return s;
}

// Standard input made as it is written: `head`, `count` copies of `unit`
// (without end when `count` is SIZE_MAX), then `tail`.
std::function<bool(std::string&)> stream(std::string head, std::string unit, std::size_t count,
                                         std::string tail) {
  // Each copy of the function streams from the start: the tests copy an
  // invocation before they run it.
  int stage = 0;
  std::string block = repeat(unit, (1 << 20) / unit.size());
  return [=](std::string& piece) mutable {
    switch (stage) {
      case 0:
        stage = 1;
        piece = head;
        return true;
      case 1:
        if (count > 0) {
          std::size_t units = std::min(count, block.size() / unit.size());
          piece.assign(block, 0, units * unit.size());
          if (count != SIZE_MAX) count -= units;
          return true;
        }
        stage = 2;
        piece = tail;
        return true;
      default:
        return false;
    }
  };
}

// The end of `s`, for failure messages.
std::string tail_of(const std::string& s) { return s.size() <= 100 ? s : s.substr(s.size() - 100); }

Invocation fed(std::string input) {
  Invocation inv;
  inv.input = std::move(input);
  return inv;
}

Invocation to_full_disk(std::string input) {
  Invocation inv = fed(std::move(input));
  inv.output_path = "/dev/full";
  return inv;
}

// `head`, `count` copies of `unit` and `tail`, streamed to zelk under a
// 200 MiB address-space limit.
Invocation limited(std::string head, std::string unit, std::size_t count, std::string tail) {
  Invocation inv;
  inv.feed = stream(std::move(head), std::move(unit), count, std::move(tail));
  inv.address_space_limit = 200 * kMiB;
  return inv;
}

// A line of `depth` nested calls, f(f(...f(a)...)).
std::string nested_calls(std::size_t depth) { return repeat("f(", depth) + "a" + repeat(")", depth) + "\n"; }

struct FaultCase {
  const char* name;
  Invocation invocation;
  std::string out;  // unchecked when standard output is a file or closed
  std::string err;
  int status;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

const char kInputFailed[] = "input in flex scanner failed\n";
const char kNoSpace[] = "zelk: write error: No space left on device\n";
const char kOverflow[] = "fatal error - scanner input buffer overflow\n";

std::vector<FaultCase> fault_cases() {
  Invocation closed;
  closed.input_kind = Invocation::Input::kClosed;
  Invocation directory;
  directory.input_kind = Invocation::Input::kPath;
  directory.input_path = "/";
  Invocation stdout_closed = fed("a = 1\n");
  stdout_closed.output_closed = true;

  // The parse stack holds 10,000 entries, the bottom one included: 9,999
  // above it. Alone on a line, n levels of f( take 2n entries (a name and a
  // parenthesis each); then a, reduced in place to VAR[a], and the first )
  // take one each, 2n + 2 in all:
  //   n = 4998: 9998 entries; the line fits;
  //   n = 4999: the first ) would be the 10,000th, after VAR[a] is out;
  //   n = 5000: the 5000th ( would be the 10,000th.
  // After a statement, which leaves one entry (the program so far), every
  // count is one higher: with n = 5000 the 5000th f would be the 10,000th.
  std::string calls_4998 = "VAR[a]" + repeat("EXEC[f,1]", 4998) + "\n";

  return {
      {"StdinClosed", closed, "", kInputFailed, 2},
      {"StdinIsADirectory", directory, "", kInputFailed, 2},
      {"StdoutClosed", stdout_closed, "", "zelk: write error: Bad file descriptor\n", 2},
      {"StdoutFull", to_full_disk("a = 1\nb\n"), "", kNoSpace, 2},
      // The diagnostic is written at once, the output fails at the end.
      {"StdoutFullAfterASyntaxError", to_full_disk("a = 1\nb +\n"), "",
       std::string("ZELK: 3: syntax error at \n\n") + kNoSpace, 2},
      // Far more output than one buffer: the first failed write ends the
      // run, with one message.
      {"StdoutFullBeforeTheEnd", to_full_disk(repeat("a = 1\n", 100000)), "", kNoSpace, 2},
      // A 300 MB name cannot be held under a 200 MB limit; the statements
      // before it are out.
      {"HugeNameUnderMemoryLimit", limited("x = 1\ny = 2\n", "a", 300 * kMiB, "\n"),
       "NUM[1.000000e+00]=>x\nNUM[2.000000e+00]=>y\n", kOverflow, 2},
      // 100 MB fits in the buffer, or nearly; the literal's own copy does not.
      {"HugeLiteralUnderMemoryLimit", limited("x = 1\ns = \"", "q", 100 * kMiB, "\"\n"),
       "NUM[1.000000e+00]=>x\n", kOverflow, 2},
      // Nesting takes no more memory than the parse stack's limit: a
      // million parentheses end at the stack, not at the memory limit.
      {"DeepParenthesesUnderMemoryLimit", limited("x = 1\n", "(", 1000000, "a\n"),
       "NUM[1.000000e+00]=>x\nERROR[2: yacc stack overflow]", "ZELK: 2: yacc stack overflow at (\n", 1},
      {"NestedCalls4998", fed(nested_calls(4998)), calls_4998, "", 1},
      {"NestedCalls4999", fed(nested_calls(4999)), "VAR[a]ERROR[1: yacc stack overflow]",
       "ZELK: 1: yacc stack overflow at )\n", 1},
      {"NestedCalls10000", fed(nested_calls(10000)), "ERROR[1: yacc stack overflow]",
       "ZELK: 1: yacc stack overflow at (\n", 1},
      {"NestedCalls10000AfterAStatement", fed("x = 1\n" + nested_calls(10000)),
       "NUM[1.000000e+00]=>x\nERROR[2: yacc stack overflow]", "ZELK: 2: yacc stack overflow at f\n", 1},
  };
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, MessageStatusAndEarlierOutput) {
  const FaultCase& c = GetParam();
  if (c.invocation.address_space_limit != 0 && (kAddressSanitizer || zelk_test::wrapped())) {
    GTEST_SKIP() << "an address-space limit does not hold under AddressSanitizer or a wrapper";
  }
  // A wrapper's own files (valgrind's log, say) would take the number of a
  // closed standard descriptor.
  bool closes_a_descriptor =
      c.invocation.input_kind == Invocation::Input::kClosed || c.invocation.output_closed;
  if (closes_a_descriptor && zelk_test::wrapped()) {
    GTEST_SKIP() << "a closed standard descriptor does not stay closed under a wrapper";
  }
  Outcome o = zelk_test::run(Invocation(c.invocation));
  if (c.invocation.output_path.empty() && !c.invocation.output_closed) {
    EXPECT_EQ(o.out, c.out);
  }
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.exit_status, c.status) << zelk_test::describe(o);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

TEST(FaultTest, OutputClosedEarlyEndsTheRun) {
  // zelk < endless | head -c 100: zelk ends once the reader has gone,
  // killed by SIGPIPE or with a write error. Only a hang meets the kill
  // timeout.
  Invocation inv;
  inv.feed = stream("", "x = f(a, 2)\n", SIZE_MAX, "");
  inv.output_limit = 100;
  inv.kill_after = std::chrono::seconds(60);
  Outcome o = zelk_test::run(inv);
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.out, repeat("VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n", 3).substr(0, 100));
  if (o.signal != 0) {
    EXPECT_EQ(o.signal, SIGPIPE);
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_EQ(o.exit_status, 2);
    EXPECT_EQ(o.err, "zelk: write error: Broken pipe\n");
  }
}

TEST(FaultTest, RandomBytesEndInAnErrorOrANewline) {
  // Whatever the bytes, the run reaches its end: status 1, and either the
  // input was accepted (no diagnostic; the output is empty or ends a line)
  // or one diagnostic matches the ERROR token that ends the output.
  const std::string language = zelk_test::with_token_bytes("aZ_e9.0\"'#\\\n\n\n   ");
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);  // 32-bit results
    std::string input(1 << 16, '\0');
    for (char& b : input) {
      auto r = static_cast<std::uint32_t>(random());
      // Odd seeds: any byte; even seeds: bytes the language gives meaning.
      b = seed % 2 != 0 ? static_cast<char>(r) : language[r % language.size()];
    }
    Outcome o = zelk_test::run(fed(input));
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_EQ(o.exit_status, 1) << zelk_test::describe(o) << "\n" << o.err;
    if (o.err.empty()) {
      EXPECT_TRUE(o.out.empty() || o.out.back() == '\n') << tail_of(o.out);
      continue;
    }
    // "ZELK: line: message at token\n" and "ERROR[line: message]".
    ASSERT_EQ(o.err.rfind("ZELK: ", 0), 0u) << o.err;
    std::string line = o.err.substr(6, o.err.find(':', 6) - 6);
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << o.err;
    std::string message;
    for (std::string m : {"syntax error", "yacc stack overflow"}) {
      if (o.err.rfind("ZELK: " + line + ": " + m + " at ", 0) == 0) message = m;
    }
    EXPECT_NE(message, "") << o.err;
    EXPECT_TRUE(o.out.ends_with("ERROR[" + line + ": " + message + "]")) << tail_of(o.out);
    EXPECT_EQ(o.err.back(), '\n');
  }
}

TEST(FaultTest, OneByteAtATimeAsAllAtOnce) {
  const std::vector<std::string> inputs = {
      "x = f(a, 2)\ny = -a.f + 0.5\n",
      "s = \"one\ntwo\\\"]\" # note\n, 'q\n]' \\\n+ 1.5e+3\n",
      "a = 1\nb = (c +\n",
      std::string("a \0 b\n\"\0\"\n", 11),
  };
  for (const std::string& input : inputs) {
    Invocation slow = fed(input);
    slow.write_size = 1;
    slow.pause = std::chrono::microseconds(500);
    Outcome whole = zelk_test::run(fed(input));
    Outcome trickled = zelk_test::run(slow);
    EXPECT_EQ(trickled.out, whole.out) << input;
    EXPECT_EQ(trickled.err, whole.err) << input;
    EXPECT_EQ(trickled.exit_status, whole.exit_status) << input;
    EXPECT_EQ(whole.exit_status, 1) << input;
  }
}

}  // namespace
