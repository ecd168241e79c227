// The span of every output token: the input token it was printed for, on
// tables of cases and on random inputs, checked by the property of
// span_check.h; the spans leave the output as it is, and come the same from
// the push translator.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../bench/corpus.h"
#include "span_check.h"
#include "statement_text.h"
#include "zelk/zelk.h"

namespace {

using namespace std::string_literals;

// Spans are off unless asked for, so the tests that call this compare it with a plain translate()
// to see that asking changes nothing else.
zelk::Translation with_spans(const std::string& input, int first_line = 1) {
  zelk::Options o;
  o.first_line = first_line;
  o.spans = true;
  return zelk::translate(input, o);
}

// Feeds the input in slices of `piece` bytes, so tokens get cut at slice ends. `piece` must be
// above 0, or the loop never advances.
std::vector<zelk::Span> pushed_spans(const std::string& input, std::size_t piece) {
  std::vector<zelk::Span> spans;
  zelk::Translator t([](std::string_view) {}, [](std::string_view) {}, 5);
  // The callback has to be set before the first feed(); once finish() has run, spans() refuses one
  // by returning false.
  EXPECT_TRUE(t.spans([&](const zelk::Span& s) { spans.push_back(s); }));
  for (std::size_t at = 0; at < input.size(); at += piece) t.feed(std::string_view(input).substr(at, piece));
  t.finish();
  EXPECT_FALSE(t.spans([](const zelk::Span&) {})) << "too late";
  return spans;
}

// "output token <- input bytes" for each span.
std::string pairs(const zelk::Translation& t, const std::string& input) {
  std::string s;
  for (const zelk::Span& span : t.spans) {
    // A span offset past the end makes substr throw, while a length that is too long is cut short
    // without notice.
    s += t.output.substr(span.output_offset, span.output_length) + " <- " +
         input.substr(span.input_offset, span.input_length) + "|";
  }
  return s;
}

TEST(Spans, EachOutputTokenFromItsInputToken) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x = f(a, 2)\n", "VAR[a] <- a|NUM[2.000000e+00] <- 2|EXEC[f,2] <- f|=>x <- x|\n <- \n|"},
      // Prefix minus binds tighter than the postfix call.
      {"-a.g + !\"s]\"\n",
       "VAR[a] <- a|NUM[-1.000000e+00] <- -|EXEC[:mul,2] <- -|EXEC[g,1] <- g|STR[s]]] <- \"s]\"|"
       "EXEC[:not,1] <- !|EXEC[:add,2] <- +|\n <- \n|"},
      {"a <> 'q' # c\n * 1.5e+3\n",
       "VAR[a] <- a|QSTR[q] <- 'q'|NUM[1.500000e+03] <- 1.5e+3|EXEC[:mul,2] <- *|EXEC[:ne,2] <- <>|\n <- "
       "\n|"},
      {"\n(b)\ng()\n", "VAR[b] <- b|\n <- \n|EXEC[g,0] <- g|\n <- \n|"},
      {"a +\n", "VAR[a] <- a|ERROR[2: syntax error] <- \n|"},
      {"a = \"open", "ERROR[1: syntax error] <- |"},
  };
  for (const auto& [input, want] : cases) {
    const zelk::Translation t = with_spans(input);
    // The exact text pins down each pairing for a reader, while check_spans rescans the bytes and
    // also requires the output spans to leave no gap.
    EXPECT_EQ(pairs(t, input), want) << input;
    EXPECT_EQ(zelk_test::check_spans(input, t.output, t.spans, t.error), "") << input;
  }
}

TEST(Spans, HoldOnRandomInputsAndLeaveTheOutputAsItIs) {
  std::mt19937 rng(32);
  std::size_t checked = 0;
  for (int i = 0; i < 300; ++i) {
    std::string input = zelk_test::random_statements(rng, 1 + rng() % 12);
    // Every third input gets an unclosed parenthesis and one odd byte. As i is a multiple of 3, i
    // % 4 still reaches all four: 0, 3, 6 and 9 pick the zero byte, `)`, `@` and the carriage
    // return. The count constructor keeps the zero byte, which a C string would drop.
    if (i % 3 == 0) input += "(\n"s + std::string(1, "\0\r@)"[i % 4]);
    const zelk::Translation t = with_spans(input, 5);
    const zelk::Translation plain = zelk::translate(input, 5);
    ASSERT_EQ(t.output, plain.output) << input;
    ASSERT_EQ(t.diagnostics, plain.diagnostics) << input;
    ASSERT_TRUE(plain.spans.empty());
    ASSERT_EQ(zelk_test::check_spans(input, t.output, t.spans, t.error), "")
        << ::testing::PrintToString(input);
    // Slices run from 1 to 7 bytes, never 0.
    const std::vector<zelk::Span> pushed = pushed_spans(input, 1 + static_cast<std::size_t>(i % 7));
    // Equal sizes are asserted first because the loop indexes both vectors by k.
    ASSERT_EQ(pushed.size(), t.spans.size());
    for (std::size_t k = 0; k < pushed.size(); ++k) {
      ASSERT_EQ(pushed[k].output_offset, t.spans[k].output_offset);
      ASSERT_EQ(pushed[k].input_offset, t.spans[k].input_offset);
      ASSERT_EQ(pushed[k].input_length, t.spans[k].input_length);
    }
    checked += t.spans.size();
  }
  // Guards against passing on next to nothing, as when the inputs yield hardly any tokens.
  EXPECT_GT(checked, 400U);
  // The benchmark's corpus: valid statements of every shape, and an error
  // at its end.
  const std::string corpus = zelk_bench::make_corpus({std::uint64_t{1} << 18, 200, 7}) + "a = (b\n";
  const zelk::Translation t = with_spans(corpus);
  // An error early in the corpus would leave few spans that still hold, so their number is checked
  // too.
  EXPECT_GT(t.spans.size(), 30000U);
  EXPECT_EQ(zelk_test::check_spans(corpus, t.output, t.spans, t.error), "");
}

TEST(Spans, AStackOverflowAndLongNames) {
  const std::string long_name(5000, 'n');
  // 9999 prefix minuses are one more than split_test.cc's kDeep, which is accepted only as a run's
  // first line.
  for (const std::string& input : {std::string(9999, '-') + "a\n", long_name + " = " + long_name + "(x)\n"}) {
    const zelk::Translation t = with_spans(input);
    EXPECT_EQ(zelk_test::check_spans(input, t.output, t.spans, t.error), "");
  }
}

}  // namespace
