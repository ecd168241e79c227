// Where a translation stopped: the token the diagnostic shows, its offset,
// length and column in the whole input, and what the scanner passed over
// before it in its statement, the same on every path: one run, several
// threads, a pipe on several threads, and input pushed a byte at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/pipe_run.h"
#include "engine/translation_run.h"
#include "error_place.h"
#include "io/input_source.h"
#include "io/string_sink.h"
#include "zelk/zelk.h"

namespace {

using namespace std::string_literals;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

zelk::Translation whole(const std::string& input, int first_line, unsigned threads = 1,
                        std::size_t chunk = 0) {
  zelk::Options o;
  o.first_line = first_line;
  o.threads = threads;
  o.chunk_size = chunk;
  return zelk::translate(input, o);
}

// The error is read only after finish, since a translation that has not ended reports none.
std::optional<zelk::Error> pushed_bytewise(const std::string& input, int first_line) {
  zelk::Translator t([](std::string_view) {}, [](std::string_view) {}, first_line);
  // The view covers a single byte, so a name, literal or comment longer than that reaches the
  // translator split over several calls.
  for (char c : input) t.feed(std::string_view(&c, 1));
  t.finish();
  return t.error();
}

// Through a real pipe, on `threads` threads in chunks of `chunk` bytes.
std::optional<zelk::ErrorPlace> piped(const std::string& input, int first_line, unsigned threads,
                                      std::size_t chunk) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  // A pipe holds a limited number of bytes and write blocks when it is full, so a long input needs
  // a writer that runs while this thread reads.
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < input.size()) {
      ssize_t n = write(fds[1], input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing the write end is what lets the read loop below see the end of the data instead of
    // waiting for more.
    close(fds[1]);
  });
  zelk::StringSink out;
  zelk::StringSink err;
  std::optional<zelk::TranslationResult> r = zelk::run_pipe(fds[0], out, err, first_line, threads, chunk);
  // Whatever was left in the pipe, so that the writer ends.
  char sink[4096];
  while (read(fds[0], sink, sizeof sink) > 0) {
  }
  writer.join();
  // The read end stays open until the writer has been joined: a write to a pipe that nobody can
  // read raises SIGPIPE, which by default would end the test program.
  close(fds[0]);
  if (!r) return std::nullopt;
  return r->error;
}

// In the error string, "at 9+1" is the offset in the whole input and the length of the token, and
// the column counts from 1. Each "note 1@4+4" gives a kind, offset and length of something passed
// over: in the table, kind 1 is a comment, 2 a backslash-newline and 3 skipped bytes.
struct Case {
  const char* what;
  std::string input;
  int first_line;
  std::string error;  // as zelk_test::describe writes it
};

const std::vector<Case>& cases() {
  // This statement is 4 + 5000 * 4 + 2 = 20006 bytes long, so the newline ending "b = (" after it
  // is at offset 20011, the value the last case computes from the size.
  const std::string long_first = "x = " + repeat("y + ", 5000) + "1\n";
  static const std::vector<Case> table = {
      {"at a NEWLINE, shown as the following line", "a +\n", 1,
       "kind 1 line 2 at 3+1 column 4 text \"\\n\" syntax error"},
      {"at the end of the input", "x = 1\na + b", 1, "kind 1 line 2 at 11+0 column 6 text \"\" syntax error"},
      {"an empty input", "", 1, "kind 1 line 1 at 0+0 column 1 text \"\" syntax error"},
      {"a line joined by a comment", "a + # c\n + b\n", 1,
       "kind 1 line 2 at 9+1 column 2 text \"+\" syntax error note 1@4+4"},
      {"a backslash-newline", "a + \\\n  b c\n", 1,
       "kind 1 line 2 at 10+1 column 5 text \"c\" syntax error note 2@4+2"},
      {"a newline inside a literal, which the line does not count", "a = \"x\ny\" 'p\nq' z\n", 1,
       "kind 1 line 1 at 10+5 column 4 text \"'p\\nq'\" syntax error"},
      {"a double-quoted literal, from its opening quote", "a \"x]\"\n", 1,
       "kind 1 line 1 at 2+4 column 3 text \"x]\\\"\" syntax error"},
      {"the end of the input inside a literal", "a = 1\nb = \"x\nyz", 1,
       "kind 1 line 2 at 15+0 column 3 text \"\" syntax error"},
      {"a stack overflow at its token", repeat("-", 9999) + "a\n", 1,
       "kind 2 line 1 at 9999+1 column 10000 text \"a\" yacc stack overflow"},
      {"a stack overflow after a reduction", repeat("(", 9998) + "a" + repeat(")", 9998) + "\n", 1,
       "kind 2 line 1 at 9999+1 column 10000 text \")\" yacc stack overflow"},
      {"carriage returns skipped, one statement's only", "x = 1\r\na + \r\n", 1,
       "kind 1 line 3 at 12+1 column 6 text \"\\n\" syntax error note 3@11+1"},
      {"0 bytes and other skipped bytes, a run of them one note", "a\0@ $b\n"s, 1,
       "kind 1 line 1 at 5+1 column 6 text \"b\" syntax error note 3@1+2 note 3@4+1"},
      {"a large first line and -l", long_first + "b = (\n", 2147483000,
       "kind 1 line 2147483002 at " + std::to_string(long_first.size() + 5) +
           "+1 column 6 text \"\\n\" syntax error"},
  };
  return table;
}

TEST(ErrorPlace, OnItsTokenOnEveryPath) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const zelk::Translation one = whole(c.input, c.first_line);
    // These two checks are fatal because the result of the single run is the reference for the
    // other paths, and because the next line dereferences the error, which has to exist.
    ASSERT_EQ(zelk_test::describe(one.error), c.error);
    ASSERT_TRUE(zelk_test::on_its_token(c.input, *one.error));
    EXPECT_EQ(zelk_test::describe(pushed_bytewise(c.input, c.first_line)), c.error);
    // Chunks of 1 and 3 bytes put cuts inside tokens, literals and comments, while 64 bytes hold
    // several of the short inputs whole.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      EXPECT_EQ(zelk_test::describe(whole(c.input, c.first_line, 3, chunk).error), c.error) << chunk;
    }
    // The pipe's chunks are a pipe's sixteenth at least.
    std::optional<zelk::ErrorPlace> p = piped(c.input, c.first_line, 3, 0);
    if (p) {
      EXPECT_EQ(zelk_test::describe(p), c.error);
    }
  }
}

TEST(ErrorPlace, TheSameThroughAPipeCutAnywhere) {
  // Errors far enough in for the pipe's regions to hold them, after lines
  // of every kind.
  std::string lines;
  // Each round adds 29 or 30 bytes, depending on the digits of i % 97, which makes 597930 bytes in
  // all, about nine chunks of the larger size used below.
  for (int i = 0; i < 20000; ++i) {
    lines += 'a';
    lines += std::to_string(i % 97);
    lines += " = 'q\nr' + \"s\" # c\nb \\\n+ 1\n";
  }
  for (const std::string& tail : {"c = (\n"s, "d d\n"s, "e = \"open"s}) {
    const std::string input = lines + tail;
    const zelk::Translation one = whole(input, 7);
    ASSERT_TRUE(one.error);
    ASSERT_TRUE(zelk_test::on_its_token(input, *one.error));
    for (std::size_t chunk : {std::size_t{16384}, std::size_t{65536}}) {
      std::optional<zelk::ErrorPlace> p = piped(input, 7, 4, chunk);
      // The skip leaves the whole test, not just this chunk size, so the remaining tails are not
      // tried either.
      if (!p) GTEST_SKIP() << "the pipe cannot be run on several threads here";
      EXPECT_EQ(zelk_test::describe(p), zelk_test::describe(one.error)) << chunk;
      // The in-memory run gets chunks of 1024 and 4096 bytes, so its cuts fall at other places
      // than those asked of the pipe.
      EXPECT_EQ(zelk_test::describe(whole(input, 7, 4, chunk / 16).error), zelk_test::describe(one.error));
    }
  }
}

// Gives its bytes, then fails.
class FailingSource final : public zelk::InputSource {
 public:
  // Only a view is kept, so the bytes must outlive the source; the test passes a string literal,
  // which does.
  explicit FailingSource(std::string_view bytes) : bytes_(bytes) {}
  Result read(char* destination, std::size_t room) override {
    // The failure comes in a call of its own, with no bytes, after everything has been handed
    // over. A small room just spreads the bytes over more calls.
    if (bytes_.empty()) return {0, true};
    const std::size_t n = std::min(room, bytes_.size());
    std::memcpy(destination, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return {n, false};
  }

 private:
  std::string_view bytes_;
};

TEST(ErrorPlace, AFatalReadAtTheEndOfTheBytesRead) {
  FailingSource source("a = 1\nb # c\n + ");
  zelk::StringSink out;
  zelk::StringSink err;
  const zelk::TranslationResult r = zelk::run_translation(source, out, false, err, 1);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(zelk_test::describe(r.error),
            "kind 3 line 3 at 15+0 column 4 text \"\" input in flex scanner failed note 1@8+4");
}

TEST(ErrorPlace, NoneWithoutAnError) {
  EXPECT_FALSE(whole("a\n", 1).error);
  zelk::Translator t([](std::string_view) {}, [](std::string_view) {});
  t.feed("a +");
  // More input could still complete "a +", so nothing is wrong until finish says that no more is
  // coming; the error is then at offset 3, just past the last byte.
  EXPECT_FALSE(t.error()) << "not before the translation has ended";
  t.finish();
  ASSERT_TRUE(t.error());
  EXPECT_EQ(t.error()->offset, 3U);
}

}  // namespace
