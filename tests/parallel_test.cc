// Translation on several threads gives, byte for byte, what one translation
// on one thread gives: output, diagnostics, status and acceptance, however
// small the chunks and wherever they cut.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/parallel_run.h"
#include "error_place.h"
#include "io/memory_input.h"
#include "io/memory_source.h"
#include "io/output_buffer.h"
#include "io/output_sink.h"
#include "io/random_access_input.h"
#include "io/string_sink.h"
#include "read_model.h"
#include "scanner/scanner.h"
#include "scanner/statement_boundaries.h"
#include "statement_text.h"
#include "zelk/zelk.h"

namespace {

using namespace std::string_literals;

zelk::Translation one_run(const std::string& input, int first_line) {
  zelk::Options o;
  o.first_line = first_line;
  o.threads = 1;
  return zelk::translate(input, o);
}

zelk::Translation cut_run(const std::string& input, int first_line, unsigned threads, std::size_t chunk) {
  zelk::Options o;
  o.first_line = first_line;
  o.threads = threads;
  o.chunk_size = chunk;
  return zelk::translate(input, o);
}

// The room of a translation in memory as a string, which checks that the
// threads that fill it copy each byte once, and tells each copy.
class CheckedRoom final : public zelk::OutputRoom {
 public:
  bool take(std::size_t size, const std::function<void(char*)>& fill) override {
    ++takes;
    text.assign(size, '\0');
    copies = std::vector<std::atomic<unsigned char>>(size);
    fill(text.data());
    return true;
  }
  void copied(const char* bytes, std::size_t size) override {
    const auto from = static_cast<std::size_t>(bytes - text.data());
    for (std::size_t i = from; i < from + size; ++i) copies[i].fetch_add(1);
  }
  bool each_byte_once() const {
    for (const std::atomic<unsigned char>& c : copies) {
      if (c.load() != 1) return false;
    }
    return true;
  }
  int takes = 0;
  std::string text;
  std::vector<std::atomic<unsigned char>> copies;
};

// The program's way: the regions written in order by the calling thread.
zelk::Translation written_run(const std::string& input, int first_line, unsigned threads, std::size_t chunk,
                              zelk::TranslationResult& r) {
  zelk::MemoryInput bytes(input);
  zelk::StringSink out;
  zelk::StringSink err;
  std::uint64_t read_end = 0;
  r = zelk::run_parallel(bytes, out, err, first_line, {threads, chunk}, read_end);
  return {out.text, err.text, r.exit_status, r.accepted, {}, {}};
}

// In memory, on as many threads as asked whatever the processors.
zelk::Translation joined_run(const std::string& input, int first_line, unsigned threads, std::size_t chunk,
                             zelk::TranslationResult& r) {
  zelk::MemoryInput bytes(input);
  CheckedRoom room;
  zelk::StringSink err;
  r = zelk::run_parallel_into(bytes, room, err, first_line, {threads, chunk});
  EXPECT_EQ(room.takes, 1);
  EXPECT_TRUE(room.each_byte_once());
  return {room.text, err.text, r.exit_status, r.accepted, {}, {}};
}

// zelk::translate, the program's writer, and the translation in memory on
// exactly `threads` threads give one run's bytes.
void expect_same(const std::string& input, int first_line, unsigned threads, std::size_t chunk) {
  zelk::Translation want = one_run(input, first_line);
  struct Way {
    const char* name;
    zelk::Translation got;
    std::string error;  // where it stopped, described
  };
  zelk::Translation public_run = cut_run(input, first_line, threads, chunk);
  std::string public_error = zelk_test::describe(public_run.error);
  zelk::TranslationResult written_result;
  zelk::Translation written = written_run(input, first_line, threads, chunk, written_result);
  zelk::TranslationResult joined_result;
  zelk::Translation joined = joined_run(input, first_line, threads, chunk, joined_result);
  const Way ways[] = {
      {"translate", std::move(public_run), public_error},
      {"written", std::move(written), zelk_test::describe(written_result.error)},
      {"joined", std::move(joined), zelk_test::describe(joined_result.error)},
  };
  for (const Way& way : ways) {
    const zelk::Translation& got = way.got;
    ASSERT_EQ(got.output, want.output) << way.name << ", chunk " << chunk << ", threads " << threads
                                       << ", input " << ::testing::PrintToString(input.substr(0, 200));
    ASSERT_EQ(got.diagnostics, want.diagnostics)
        << way.name << ", chunk " << chunk << ", input " << ::testing::PrintToString(input.substr(0, 200));
    ASSERT_EQ(got.exit_status, want.exit_status) << way.name;
    ASSERT_EQ(got.accepted, want.accepted) << way.name;
    ASSERT_EQ(way.error, zelk_test::describe(want.error))
        << way.name << ", chunk " << chunk << ", threads " << threads << ", input "
        << ::testing::PrintToString(input.substr(0, 200));
  }
  if (want.error) {
    ASSERT_TRUE(zelk_test::on_its_token(input, *want.error));
  }
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Inputs whose statement ends are hard to find from the middle.
const std::vector<std::string>& hard_inputs() {
  static const std::vector<std::string> inputs = {
      "",
      "\n",
      "x = f(a, 2)\ny = -a.f + 0.5\n",
      // Literals of both kinds across lines, with quotes of the other kind
      // and comment and continuation bytes inside them.
      "a = \"one\ntwo # not\\\n'three\"\nb = 'x\n\"y\n# z\n'\nc = 1\n",
      // A backslash keeps the byte after it inside a double-quoted literal,
      // a newline or a quote too.
      "s = \"a\\\"b\\\nc\\\\\"\nt = 2\n",
      // Comments join a statement to the next line; continuations too.
      "a + # note \"x\n b\nc \\\n+ d\n# whole line\ne\n",
      // A `'` that no later `'` closes: skipped, and the rest scans as usual.
      "a = 1\nb = 'x\nc = 2\nd +\ne\n",
      "p = 'closed'\nq = 'open\nr = 3\ns = \"t\"\n",
      // An unclosed `\"` at the end; a `#` with no newline before the end.
      "a = 1\nb = \"abc\ndef\n",
      "a = 1\nb #abc",
      // 0 bytes, CR bytes, bytes above 127, and a last line without its
      // newline.
      "a\0b = 1\r\nc = \"x\0y\"\r\n\xe9z = 2\nw + v"s,
      // Errors: at the start of a line, in the middle, at the very end.
      "a = 1\n)\nb = 2\n",
      "a = 1\nb = 2\nc = (3\nd = 4\n",
      "a = 1\nb = 2\nc = 3 +",
      // Numbers that back up: `1.x`, `1.5e`, `1.5e+`.
      "a = 1.x\nb = 1.5e\nc = 1.5e+\nd = 1.5e+\"s\"\n",
      // Counts that parenthesised lists leave behind.
      "f((a, b), c)\n(a, b).f\nx = a, b\ng()\n",
      // An error in the first statement after a chunk's first newline, where
      // that newline lies in a literal of each kind (a doubled quote and an
      // escaped newline inside), ends a comment or a continuation: the
      // statement's start and its line number come from the chunks before.
      "s = \"x\\\ny\n# z\"\n)\nt = 1\n",
      "s = 'it''s\n\"no\n'\n1 +\nt = 1\n",
      "a = b # c 'd\n) + e\n",
      "a = b + \\\n) \\\n+ c\n",
      // A `'` literal in whose lines every run from outside it ends a
      // statement: a chunk that begins in it is guessed wrong all the same.
      "s = 'x \\\"y\"\nx \\\"y\"\n'\n) + 1\nt = 2\n",
  };
  return inputs;
}

TEST(ParallelTest, HardInputsAtEveryChunkSize) {
  for (const std::string& input : hard_inputs()) {
    for (std::size_t chunk = 1; chunk <= input.size() + 1; ++chunk) {
      for (unsigned threads : {2U, 3U, 5U, 8U}) expect_same(input, 1, threads, chunk);
    }
  }
}

TEST(ParallelTest, LineNumbersFromAnyFirstLine) {
  // Past 2147483647 the count wraps to -2147483648.
  const std::string input = "a = 1\n\"x\ny\"\n# c\nb \\\n+ 1\nc +\n";
  for (int first : {1, 0, -3, 2147483645, 2147483647, -2147483647 - 1}) {
    for (std::size_t chunk : {1U, 2U, 3U, 5U, 8U, 13U}) expect_same(input, first, 3, chunk);
  }
}

TEST(ParallelTest, ParseStackRoomOnEveryLine) {
  // The first statement of one run has one entry more of room than every
  // later one: 9,998 prefix minus signs fit on the first line only.
  const std::string deep = repeat("-", 9998) + "a\n";
  const std::string deeper = repeat("-", 9999) + "a\n";
  const std::string nested = repeat("(", 9997) + "a" + repeat(")", 9997) + "\n";
  const std::vector<std::string> inputs = {
      deep + deep, "b\n" + deep,   "b\n" + repeat("-", 9997) + "a\n" + deep,
      deeper,      "b\n" + nested, nested + nested,
  };
  for (const std::string& input : inputs) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{1000}, input.size() / 2}) {
      expect_same(input, 1, 4, chunk);
    }
  }
}

TEST(ParallelTest, LongTokensAcrossManyChunks) {
  // Tokens far longer than a chunk or the scanner's first buffer.
  const std::string name(40000, 'n');
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "0123456789\n]'#\\";
  const std::vector<std::string> inputs = {
      "a = 1\n" + name + " = \"" + body + "\"\nb = 2\n",
      "a = 1\nq = '" + body + "\nc = 3\n",  // no later `'` at all
      "x = 1 #" + body + "\ny\n",
      // Longer than the search for a newline every run agrees on, with
      // nothing in it where they could: chunks that begin in it are guessed
      // from their first newline, which lies in it; an error after it.
      "a = 1\ns = \"" + repeat("plain text\n", 1000) + "\"\n) + 1\nb = 2\n",
  };
  for (const std::string& input : inputs) {
    for (std::size_t chunk : {7U, 4096U, 10000U, 65536U}) expect_same(input, 1, 4, chunk);
  }
}

// A file cut short while it is read: the first `full_reads` reads see all
// of its bytes, the later ones only its first `kept`, from whichever
// thread.
class ShrinkingInput final : public zelk::RandomAccessInput {
 public:
  ShrinkingInput(std::string_view bytes, std::size_t kept, unsigned full_reads)
      : bytes_(bytes), kept_(kept), full_reads_(full_reads) {}
  std::uint64_t size() const override { return bytes_.size(); }
  zelk::InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override {
    std::size_t end = reads_.fetch_add(1) < full_reads_ ? bytes_.size() : kept_;
    if (offset >= end) return {};
    std::size_t n = std::min<std::uint64_t>(size, end - offset);
    std::memcpy(destination, bytes_.data() + offset, n);
    return {n, false};
  }

 private:
  std::string_view bytes_;
  std::size_t kept_;
  unsigned full_reads_;
  std::atomic<unsigned> reads_{0};
};

TEST(ParallelTest, AFileCutShortGivesTheTranslationOfAPrefix) {
  // One statement a line, one output line each, so that the prefix a
  // result can be of is found from its output: it ends in the line after
  // the last one translated.
  std::string input;
  for (int i = 0; input.size() < 6000; ++i) {
    const std::string n = std::to_string(i);
    input.append("x").append(n).append(" = a + ").append(n).append("\n");
  }
  std::vector<std::size_t> line_ends = {0};
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\n') line_ends.push_back(i + 1);
  }
  const std::size_t chunk = 512;
  // Cut at a chunk's first statement end (where the next region starts),
  // just before it, in the middle of a line, and at the start.
  std::vector<std::size_t> cuts = {0, 1, 700, 2500, 4096};
  for (std::size_t c = chunk; c < input.size(); c += chunk * 3) {
    std::size_t end = *std::lower_bound(line_ends.begin(), line_ends.end(), c);
    cuts.push_back(end);
    cuts.push_back(end - 1);
  }
  for (std::size_t kept : cuts) {
    for (unsigned full_reads = 0; full_reads < 40; full_reads += 3) {
      ShrinkingInput shrinking(input, kept, full_reads);
      zelk::StringSink out;
      zelk::StringSink err;
      std::uint64_t read_end = 0;
      zelk::ParallelPlan plan;
      plan.threads = 4;
      plan.chunk_size = chunk;
      zelk::TranslationResult r = zelk::run_parallel(shrinking, out, err, 1, plan, read_end);
      auto lines = static_cast<std::size_t>(std::count(out.text.begin(), out.text.end(), '\n'));
      ASSERT_LT(lines, line_ends.size()) << "cut at " << kept;
      bool found = false;
      std::size_t last = lines + 1 < line_ends.size() ? line_ends[lines + 1] : input.size();
      for (std::size_t n = std::max(kept, line_ends[lines]); n <= last && !found; ++n) {
        zelk::Translation want = one_run(input.substr(0, n), 1);
        found = want.output == out.text && want.diagnostics == err.text &&
                want.exit_status == r.exit_status && want.accepted == r.accepted;
      }
      EXPECT_TRUE(found) << "cut at " << kept << " after " << full_reads << " full reads; the output ends: "
                         << out.text.substr(out.text.size() - std::min<std::size_t>(out.text.size(), 80))
                         << " and diagnostics are " << err.text;
    }
  }
}

// Where the reads of a run on several threads end, against the model of
// one reader's reads: a long match before a region makes every later read
// end elsewhere, which the region's own reads must follow.
void expect_reads_of_one_reader(const std::string& input, std::uint64_t want_read_end, unsigned threads,
                                std::size_t chunk) {
  zelk::MemoryInput bytes(input);
  zelk::StringSink out;
  zelk::StringSink err;
  std::uint64_t read_end = 0;
  zelk::ParallelPlan plan;
  plan.threads = threads;
  plan.chunk_size = chunk;
  const zelk::TranslationResult r = zelk::run_parallel(bytes, out, err, 1, plan, read_end);
  const zelk::Translation want = one_run(input, 1);
  ASSERT_EQ(out.text, want.output) << "chunk " << chunk << ", threads " << threads;
  ASSERT_EQ(err.text, want.diagnostics);
  ASSERT_EQ(r.accepted, want.accepted);
  ASSERT_EQ(read_end, want_read_end) << "chunk " << chunk << ", threads " << threads;
}

TEST(ParallelTest, ReadsEndWhereOneReaderEndsAfterLongMatches) {
  // Each kind of long match across chunk edges (of 16 KiB and 64 KiB) and
  // read ends, the run stopping after it or reading to the end.
  for (char kind : {'"', 'e', '\'', '#', 'n', '9', 'f'}) {
    for (std::size_t size : {8192U, 8193U, 20000U, 70000U}) {
      for (std::size_t at : {16384U * 3 + 5, 65536U * 2 - 3, 65536U * 2, 65536U * 2 + 1}) {
        for (bool error : {true, false}) {
          const read_model::Input in =
              read_model::input_around(read_model::long_line(kind, size), at, 200000, error);
          const std::uint64_t want = read_model::read_end_at_stop(in.text, in.stop);
          for (std::size_t chunk : {16384U, 65536U}) expect_reads_of_one_reader(in.text, want, 4, chunk);
        }
      }
    }
  }
}

TEST(ParallelTest, ReadsEndWhereOneReaderEndsAfterManyLongMatches) {
  // Long matches one after another, each moving the reads after it again,
  // and one of 3 MB, over many chunks and at each end of the input.
  std::string input;
  std::mt19937 rng(29);
  const char kinds[] = {'"', 'e', '\'', '#', 'n', '9', 'f'};
  while (input.size() < 2'000'000) {
    for (std::size_t i = rng() % 40000; i >= 6; i -= 6) input += "y = 1\n";
    input += read_model::long_line(kinds[rng() % 7], 8000 + rng() % 30000);
  }
  const std::string huge = read_model::long_line('"', 3'000'000);
  for (const std::string& text : {input, input + huge, huge + input}) {
    for (bool error : {true, false}) {
      const std::string all = error ? text + ")\n" + input : text;
      const std::uint64_t want = read_model::read_end_at_stop(all, error ? text.size() : all.size());
      for (std::size_t chunk : {16384U, 65536U, 262144U}) {
        for (unsigned threads : {2U, 8U}) expect_reads_of_one_reader(all, want, threads, chunk);
      }
    }
  }
}

// Some regions had their reads moved, unless the suite runs with workers
// or threads made to run short (a preload), when regions go alone.
void expect_regions_moved_since(std::uint64_t before) {
  if (std::getenv("LD_PRELOAD") == nullptr) {
    EXPECT_GT(zelk::regions_shifted(), before);
  }
}

// Statements with a long match every few dozen lines, of sizes about the
// most kept bytes after which a read is still whole (8191) and well past
// it, each moving every read end after it: most regions after the first
// guess wrong where their reads begin.
std::string long_matches_every_few_lines(std::size_t size, std::uint32_t seed) {
  std::string input;
  std::mt19937 rng(seed);
  const char kinds[] = {'"', 'e', '#', 'n', '9'};
  const std::size_t sizes[] = {4000, 8190, 8191, 8192, 8193, 9000, 12000};
  while (input.size() < size) {
    for (int i = static_cast<int>(rng() % 60); i >= 0; --i)
      input.append("y")
          .append(std::to_string(i))
          .append(" = f(a, ")
          .append(std::to_string(rng() % 1000))
          .append(") + b * \"lit\"\n");
    input += read_model::long_line(kinds[rng() % 5], sizes[rng() % 7] + rng() % 3);
  }
  return input;
}

TEST(ParallelTest, ReadsMovedRatherThanTranslatedAgainEndWhereOneReaderEnds) {
  // A region with no long match, translated from a wrong guess at where the
  // reads stand, has its reads moved by as much as the guess was wrong;
  // one with a long match is translated again. Either way its reads end
  // where one reader's do.
  const std::string input = long_matches_every_few_lines(1'500'000, 35);
  const std::uint64_t shifted_before = zelk::regions_shifted();
  for (bool error : {false, true}) {
    const std::string all = error ? input + "a = (1\n" + input : input;
    const std::uint64_t want = read_model::read_end_at_stop(all, error ? input.size() + 4 : all.size());
    for (std::size_t chunk : {16384U, 65536U, 200000U}) {
      for (unsigned threads : {3U, 8U}) expect_reads_of_one_reader(all, want, threads, chunk);
    }
  }
  expect_regions_moved_since(shifted_before);
}

TEST(ParallelTest, WriteFailingInAMovedRegionLeavesTheReadsOfOneReader) {
  // The reads a moved region noted are its guess's: a write that fails in
  // its output leaves the input where one reader leaves it all the same.
  const std::string input = long_matches_every_few_lines(1'000'000, 36);
  class FullAfter final : public zelk::OutputSink {
   public:
    explicit FullAfter(std::size_t room) : room_(room) {}
    int write(const char* data, std::size_t size) override {
      if (size > room_) return ENOSPC;
      room_ -= size;
      text.append(data, size);
      return 0;
    }
    std::string text;

   private:
    std::size_t room_;
  };
  const std::size_t output_size = one_run(input, 1).output.size();
  const std::uint64_t shifted_before = zelk::regions_shifted();
  for (std::size_t room = 100000; room < output_size; room += output_size / 13) {
    auto run = [&](unsigned threads, FullAfter& out, zelk::StringSink& err, std::uint64_t& read_end) {
      zelk::MemoryInput bytes(input);
      return zelk::run_parallel(bytes, out, err, 1, {threads, 65536}, read_end);
    };
    FullAfter want_out(room);
    FullAfter out(room);
    zelk::StringSink want_err;
    zelk::StringSink err;
    std::uint64_t want_end = 0;
    std::uint64_t end = 0;
    const zelk::TranslationResult want = run(1, want_out, want_err, want_end);
    const zelk::TranslationResult r = run(6, out, err, end);
    ASSERT_EQ(out.text, want_out.text) << "room " << room;
    ASSERT_EQ(err.text, want_err.text);
    ASSERT_EQ(r.exit_status, want.exit_status);
    ASSERT_EQ(end, want_end) << "room " << room;
  }
  expect_regions_moved_since(shifted_before);
}

using zelk_test::random_statements;

TEST(ParallelTest, RandomStatementsAndRandomChunks) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::string input = random_statements(rng, 1 + rng() % 60);
    std::size_t chunk = 1 + rng() % (rng() % 2 == 0 ? 8 : input.size() + 1);
    auto threads = static_cast<unsigned>(2 + rng() % 7);
    expect_same(input, static_cast<int>(rng() % 5) - 2, threads, chunk);
  }
}

TEST(ParallelTest, InMemoryAtEveryThreadCount) {
  // Chunks of a few hundred bytes, with errors and literals across them,
  // on 2 to 16 threads; and a room that cannot be had, which ends the
  // translation as a failed write does, with nothing given.
  std::mt19937 rng(99);
  std::string input;
  while (input.size() < 200'000) input += zelk_test::random_statements(rng, 20);
  const std::string stopped = input + "a = (1\n" + input;
  for (unsigned threads = 2; threads <= 16; ++threads) {
    expect_same(input, 1, threads, 100 + threads * 37);
    expect_same(stopped, 1, threads, 4096);
  }
  class NoRoom final : public zelk::OutputRoom {
   public:
    bool take(std::size_t, const std::function<void(char*)>&) override { return false; }
  } none;
  const std::string accepted = repeat("x = f(a, 2)\n", 1000);
  zelk::MemoryInput bytes(accepted);
  zelk::StringSink err;
  zelk::TranslationResult r = zelk::run_parallel_into(bytes, none, err, 1, {4, 1000});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(err.text, "zelk: write error: "s + std::strerror(ENOMEM) + "\n");
}

TEST(ParallelTest, ManyStatementsOnTheDefaultPlan) {
  // Large enough to be cut without being asked to.
  std::mt19937 rng(7);
  std::string input;
  while (input.size() < 3'000'000) input += "x = f(a, g(b, \"c]\"), 'd') + 1.5e+3 # n\n";
  input += "y = (1\nz = 2\n";
  zelk::Options o;
  o.threads = 8;
  zelk::Translation got = zelk::translate(input, o);
  zelk::Translation want = one_run(input, 1);
  EXPECT_EQ(got.output, want.output);
  EXPECT_EQ(got.diagnostics, want.diagnostics);
  EXPECT_FALSE(got.accepted);
}

// The pipe run's bringer starts before the stream run it tells of the
// input's bytes: what the stream run is told before it starts, that the
// input ends or that the run is given up, is kept for it; lost, the run
// would wait for bytes that never come, or not give up.
TEST(ParallelTest, StreamRunKeepsWhatItIsToldBeforeItStarts) {
  std::string plain;
  while (plain.size() < 100'000) plain += "x = f(a, \"b\nc\") + 2 # n\n + 1\n";
  const std::string stopped = plain + "y = (1\n" + plain;
  struct Case {
    const char* name;
    const std::string& input;
    bool give_up;
  };
  const Case cases[] = {
      {"the end", plain, false}, {"the end, an error", stopped, false}, {"give up", plain, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelk::MemoryInput bytes(c.input);
    zelk::StreamRun stream(bytes, {3, 4096}, c.input.size());
    if (c.give_up) {
      stream.give_up();
    } else {
      stream.grow(c.input.size(), true);
    }
    // Without the threads or their memory (the tests run short of them),
    // the caller translates alone.
    if (!stream.start(1)) continue;
    zelk::StringSink out;
    zelk::StringSink err;
    zelk::StreamOutcome o;
    {
      zelk::OutputBuffer buffer(out, false);
      o = stream.write(buffer, err, nullptr);
      buffer.flush();
    }
    stream.close();
    if (c.give_up) {
      EXPECT_EQ(o.kind, zelk::StreamOutcome::Kind::kAlone);
      EXPECT_EQ(o.next_start, 0U);
      EXPECT_EQ(out.text, "");
      continue;
    }
    const zelk::Translation want = one_run(c.input, 1);
    if (o.kind == zelk::StreamOutcome::Kind::kAlone) {
      // A region without the memory it needs is left to the caller's run
      // alone, after those written.
      EXPECT_EQ(want.output.compare(0, out.text.size(), out.text), 0);
      EXPECT_EQ(want.diagnostics.compare(0, err.text.size(), err.text), 0);
      continue;
    }
    EXPECT_EQ(o.kind,
              want.accepted ? zelk::StreamOutcome::Kind::kEnded : zelk::StreamOutcome::Kind::kStopped);
    EXPECT_EQ(out.text, want.output);
    EXPECT_EQ(err.text, want.diagnostics);
  }
}

// The boundary automaton against the scanner itself: scanning on from each
// statement end it finds, in the state it reached there, it finds the
// scanner's NEWLINE tokens, with the scanner's line numbers, and misses
// some only after a `'` that nothing closes.
TEST(StatementBoundariesTest, AgreeWithTheScanner) {
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    const std::string input = random_statements(rng, 1 + rng() % 20) + (rng() % 2 == 0 ? "'" : "");
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    using End = std::pair<std::uint64_t, std::int32_t>;  // offset after the newline, line there
    // The scanner's NEWLINE tokens, told by a stop that never stops.
    struct Record final : zelk::NewlineStop {
      Record() { limit_ = 0; }
      bool stop_after(std::uint64_t newline_offset) override {
        offsets.push_back(newline_offset + 1);
        return false;
      }
      std::vector<std::uint64_t> offsets;
    } record;
    std::vector<End> tokens;
    zelk::MemorySource source(input, 1 + rng() % 50);
    zelk::Scanner scanner(source, 1);
    scanner.stop_at_newline(record);
    for (int kind = scanner.next_token(); kind > 0; kind = scanner.next_token()) {
      if (kind == zelk::NEWLINE) tokens.push_back({record.offsets.back(), scanner.line_number()});
    }
    std::vector<End> found;
    std::uint8_t state = zelk::boundary::kAutomaton.start;
    std::uint64_t at = 0;
    std::uint32_t line = 1;
    for (;;) {
      zelk::BoundaryScan rest;
      rest.feed(bytes + at, input.size() - at);
      zelk::BoundaryScan::Outcome o = rest.outcome(state);
      if (!o.has_boundary) break;
      zelk::BoundaryScan upto;
      upto.feed(bytes + at, o.boundary);
      ASSERT_EQ(upto.outcome(state).lines, o.lines_to_boundary);
      state = upto.outcome(state).end_state;
      at += o.boundary;
      line += o.lines_to_boundary;
      found.push_back({at, static_cast<std::int32_t>(line)});
    }
    // The vector search finds what a byte-at-a-time scan finds, and a scan
    // from one state what a scan from all of them finds for it, however the
    // bytes are fed.
    zelk::BoundaryScan vector;
    zelk::BoundaryScan bytewise;
    vector.feed(bytes, input.size());
    std::size_t cut = rng() % (input.size() + 1);
    bytewise.feed_bytewise(bytes, cut);
    bytewise.feed_bytewise(bytes + cut, input.size() - cut);
    for (std::uint8_t r = 0; r < zelk::BoundaryScan::kStates; ++r) {
      zelk::BoundaryScan one(r);
      one.feed(bytes, cut);
      one.feed(bytes + cut, input.size() - cut);
      ASSERT_TRUE(one.covers(r));
      for (const zelk::BoundaryScan* other : {&bytewise, &one}) {
        zelk::BoundaryScan::Outcome a = vector.outcome(r);
        zelk::BoundaryScan::Outcome b = other->outcome(r);
        ASSERT_EQ(std::tie(a.end_state, a.lines, a.has_boundary, a.boundary, a.lines_to_boundary),
                  std::tie(b.end_state, b.lines, b.has_boundary, b.boundary, b.lines_to_boundary))
            << ::testing::PrintToString(input);
      }
    }
    // A scan from every state to the first newline and from the state
    // between statements on covers the states that newline takes there,
    // and gives each what a scan from all of them gives.
    const std::size_t newline = input.find('\n');
    zelk::BoundaryScan first_line;
    if (newline != std::string::npos) first_line.feed(bytes, newline + 1);
    zelk::BoundaryScan from_line(zelk::BoundaryScan::FromFirstLine{});
    zelk::BoundaryScan from_line_bytewise(zelk::BoundaryScan::FromFirstLine{});
    from_line.feed(bytes, cut);
    from_line.feed(bytes + cut, input.size() - cut);
    from_line_bytewise.feed_bytewise(bytes, input.size() - cut);
    from_line_bytewise.feed_bytewise(bytes + input.size() - cut, cut);
    for (std::uint8_t r = 0; r < zelk::BoundaryScan::kStates; ++r) {
      const bool covered =
          newline == std::string::npos || first_line.outcome(r).end_state == zelk::boundary::kAutomaton.start;
      for (const zelk::BoundaryScan* scan : {&from_line, &from_line_bytewise}) {
        ASSERT_EQ(scan->covers(r), covered) << ::testing::PrintToString(input);
        if (!covered) continue;
        zelk::BoundaryScan::Outcome a = vector.outcome(r);
        zelk::BoundaryScan::Outcome b = scan->outcome(r);
        ASSERT_EQ(std::tie(a.end_state, a.lines, a.has_boundary, a.boundary, a.lines_to_boundary),
                  std::tie(b.end_state, b.lines, b.has_boundary, b.boundary, b.lines_to_boundary))
            << ::testing::PrintToString(input);
      }
    }
    ASSERT_LE(found.size(), tokens.size()) << ::testing::PrintToString(input);
    for (std::size_t i = 0; i < found.size(); ++i)
      ASSERT_EQ(found[i], tokens[i]) << ::testing::PrintToString(input);
    if (found.size() < tokens.size()) {
      ASSERT_NE(input.find('\'', found.empty() ? 0 : found.back().first), std::string::npos)
          << ::testing::PrintToString(input);
    }
  }
}

// Where a region may begin in a piece that begins anywhere: a newline the
// search is sure of is one of the scanner's statement ends whatever came
// before the piece; one it is not sure of is one unless the piece began in
// a literal that is still open there; past the bound, it is the first
// statement end after the piece's first newline; and the pieces fed do not
// change it.
TEST(StatementBoundariesTest, StatementStartsFromAnyByte) {
  std::mt19937 rng(35);
  const zelk::boundary::Automaton& a = zelk::boundary::kAutomaton;
  auto in_literal = [&](std::uint8_t s) { return a.mark[a.group['\n']][s] == zelk::boundary::Mark::kNone; };
  // Literals of several lines in whose text the runs from outside them
  // agree: a piece that begins in one is guessed wrong.
  const std::vector<std::string> long_literals = {
      "s = 'a \\\"b\"\nc\nd'\n",
      "t = \"a\n# b\nc 'd\ne\"\n",
      "u = 'a\n\\\nb\n#\n'\n",
  };
  for (int round = 0; round < 300; ++round) {
    std::string input;
    for (int part = 0; part < 4; ++part) {
      input += random_statements(rng, rng() % 8);
      input += long_literals[rng() % long_literals.size()];
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    // The statement ends of one run over all of the input, and the
    // automaton's state at every byte, from the input's start.
    std::vector<bool> ends(input.size() + 1, false);
    std::vector<std::uint8_t> state(input.size() + 1, a.start);
    for (std::size_t i = 0; i < input.size(); ++i) {
      const std::size_t g = a.group[bytes[i]];
      ends[i + 1] = a.mark[g][state[i]] == zelk::boundary::Mark::kStatement;
      state[i + 1] = a.next[g][state[i]];
    }
    // Only before the input's last `'` may the automaton miss a statement
    // end; the search, run from every state, does not depend on that.
    for (std::size_t cut = 0; cut < input.size(); ++cut) {
      const std::size_t size = input.size() - cut;
      const std::size_t split = rng() % (size + 1);
      for (const std::uint64_t bound :
           {std::uint64_t{0}, std::uint64_t{rng() % 64}, zelk::StatementStartSearch::kDefaultBound}) {
        zelk::StatementStartSearch whole(bound);
        whole.feed(bytes + cut, size);
        whole.end();
        zelk::StatementStartSearch split_search(bound);
        split_search.feed(bytes + cut, split);
        split_search.feed(bytes + cut + split, size - split);
        split_search.end();
        ASSERT_EQ(whole.found(), split_search.found());
        if (whole.found()) {
          ASSERT_EQ(whole.boundary(), split_search.boundary());
          ASSERT_EQ(whole.sure(), split_search.sure());
        }
        // The runs from every state, a byte at a time: the first newline in
        // the bound where each run that has left the literal it began in
        // ends a statement.
        std::optional<std::uint64_t> agreed;
        bool agreed_sure = false;
        {
          std::array<std::uint8_t, zelk::BoundaryScan::kStates> runs{};
          std::array<bool, zelk::BoundaryScan::kStates> first_literal{};
          for (std::size_t r = 0; r < runs.size(); ++r) {
            runs[r] = static_cast<std::uint8_t>(r);
            first_literal[r] = in_literal(static_cast<std::uint8_t>(r));
          }
          for (std::size_t i = 0; i < std::min<std::uint64_t>(size, bound) && !agreed; ++i) {
            const std::size_t g = a.group[bytes[cut + i]];
            bool every = true;
            bool left_out = false;
            for (std::size_t r = 0; r < runs.size(); ++r) {
              if (first_literal[r]) {
                left_out = true;
              } else {
                every = every && a.mark[g][runs[r]] == zelk::boundary::Mark::kStatement;
              }
              runs[r] = a.next[g][runs[r]];
              first_literal[r] = first_literal[r] && in_literal(runs[r]);
            }
            if (every) {
              agreed = i + 1;
              agreed_sure = !left_out;
            }
          }
        }
        // The first statement end after the first newline, from between
        // statements: what the search gives where its runs never agree.
        const std::size_t newline = input.find('\n', cut);
        std::optional<std::uint64_t> after_line;
        if (newline != std::string::npos) {
          zelk::BoundaryScan rest(a.start);
          rest.feed(bytes + newline + 1, input.size() - newline - 1);
          const zelk::BoundaryScan::Outcome o = rest.outcome(a.start);
          if (o.has_boundary) after_line = newline + 1 - cut + o.boundary;
        }
        ASSERT_EQ(whole.found(), agreed || after_line) << ::testing::PrintToString(input.substr(cut));
        if (!whole.found()) continue;
        ASSERT_EQ(whole.boundary(), agreed ? agreed : after_line)
            << ::testing::PrintToString(input.substr(cut));
        ASSERT_EQ(whole.sure(), agreed && agreed_sure);
        const std::uint64_t at = cut + whole.boundary();
        ASSERT_GT(at, newline) << ::testing::PrintToString(input.substr(cut));
        if (whole.sure()) {
          ASSERT_TRUE(ends[at]) << ::testing::PrintToString(input.substr(cut));
        } else if (!ends[at]) {
          // Wrong only for a piece that begins in a literal that no quote
          // closes before the newline, or, where the runs did not agree,
          // whose first newline lies in a literal.
          bool open = true;
          for (std::size_t i = cut; i <= at; ++i) open = open && in_literal(state[i]);
          ASSERT_TRUE(open || (whole.boundary() == after_line && in_literal(state[newline])))
              << ::testing::PrintToString(input.substr(cut));
        }
      }
    }
  }
}

}  // namespace
