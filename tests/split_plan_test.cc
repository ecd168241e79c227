// The split planner: its parts against a plan worked out byte by byte from
// the rule, for files scanned in chunks of every small size on several
// threads, and for streams, whose bytes go to the parts as they are read.
#include "engine/split_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zelk {

// For gtest's messages, found next to Part.
void PrintTo(const Part& p, std::ostream* os);
void PrintTo(const Part& p, std::ostream* os) { *os << p.offset << "+" << p.length << "@" << p.line; }

namespace {

// The plan by the rule: every statement boundary found by stepping one byte
// at a time; a part ends at the first boundary at or after each multiple of
// `part_bytes`, unless that is the end of the input.
std::vector<Part> by_rule(const std::string& input, std::uint64_t part_bytes, std::int32_t first_line) {
  struct Boundary {
    std::uint64_t offset;
    std::uint32_t line;
  };
  std::vector<Boundary> boundaries;
  std::uint8_t state = boundary::kAutomaton.start;
  auto line = static_cast<std::uint32_t>(first_line);
  for (std::size_t i = 0; i < input.size(); ++i) {
    BoundaryScan scan;
    scan.feed(reinterpret_cast<const unsigned char*>(input.data()) + i, 1);
    const BoundaryScan::Outcome o = scan.outcome(state);
    line += o.lines;
    state = o.end_state;
    if (o.has_boundary) boundaries.push_back({i + 1, line});
  }
  std::vector<Part> parts;
  Part part{0, 0, first_line};
  std::size_t b = 0;
  std::uint64_t last_end = 0;
  for (std::uint64_t multiple = part_bytes; multiple <= input.size(); multiple += part_bytes) {
    while (b < boundaries.size() && boundaries[b].offset < multiple) ++b;
    if (b == boundaries.size()) break;
    const Boundary end = boundaries[b];
    if (end.offset == input.size()) break;
    if (end.offset == last_end) continue;  // the same end as the last multiple's
    last_end = end.offset;
    part.length = end.offset - part.offset;
    parts.push_back(part);
    part = {end.offset - 1, 0, static_cast<std::int32_t>(end.line - 1)};
  }
  part.length = input.size() - part.offset;
  parts.push_back(part);
  return parts;
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    std::string pattern = ::testing::TempDir() + "split-plan-XXXXXX";
    fd_ = mkstemp(pattern.data());
    EXPECT_GE(fd_, 0);
    unlink(pattern.c_str());
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~TempFile() { close(fd_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A sink that keeps each part's bytes.
class Recorder final : public PartSink {
 public:
  std::vector<std::string> parts{std::string()};
  void write(const unsigned char* bytes, std::size_t size) override {
    parts.back().append(reinterpret_cast<const char*>(bytes), size);
  }
  void next_part() override { parts.emplace_back(); }
};

void expect_plans(const std::string& input, std::uint64_t part_bytes, std::int32_t first_line) {
  SCOPED_TRACE("part bytes " + std::to_string(part_bytes) + ", input " + ::testing::PrintToString(input));
  const std::vector<Part> expected = by_rule(input, part_bytes, first_line);
  TempFile file(input);
  PlanOptions options;
  options.part_bytes = part_bytes;
  options.first_line = first_line;
  for (unsigned threads : {1u, 2u, 5u}) {
    for (std::uint64_t chunk : {1u, 2u, 3u, 7u, 64u, 0u}) {
      options.threads = threads;
      options.chunk_bytes = chunk;
      EXPECT_EQ(plan_file(file.fd(), input.size(), options), expected)
          << threads << " threads, chunks of " << chunk;
    }
  }
  ASSERT_EQ(lseek(file.fd(), 0, SEEK_SET), 0);
  Recorder recorder;
  EXPECT_EQ(plan_stream(file.fd(), options, &recorder), expected) << "stream";
  ASSERT_EQ(recorder.parts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorder.parts[i], input.substr(expected[i].offset, expected[i].length)) << "part " << i;
  }
}

TEST(SplitPlan, CutPositions) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t offset, part_bytes, next;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 1},
                                         {5, 1, 6},
                                         {0, 3, 2},
                                         {1, 3, 2},
                                         {2, 3, 5},
                                         {4, 3, 5},
                                         {0, 64, 63},
                                         {63, 64, 127},
                                         {kMax - 1, 1, kMax},
                                         {kMax, 1, kMax},
                                         {0, kMax, kMax - 1},
                                         {kMax - 1, kMax, kMax},
                                         {kMax / 2, kMax / 2 + 1, kMax}}) {
    EXPECT_EQ(next_cut_position(c.offset, c.part_bytes), c.next) << c.offset << " " << c.part_bytes;
  }
}

TEST(SplitPlan, Empty) {
  const std::vector<Part> one_empty{{0, 0, 9}};
  SplitPlanner planner(5, 9);
  EXPECT_EQ(planner.parts(), one_empty);
  PlanOptions options;
  options.first_line = 9;
  EXPECT_EQ(plan_file(-1, 0, options), one_empty);
}

// Literals, comments and continuations across every cut.
TEST(SplitPlan, HardInputs) {
  for (const std::string input :
       {"a = 1\nb = \"x\ny\"\nc\n# hi\nd\n", "a\n'x\n\ny'\nb\n\"\\\"\n\\\n\"\nc\n",
        "a \\\nb\n\\\n\\\n\nc # d\ne\n", "a\n'\nb\nc\n", "a\nb\n\"c\nd\n", "\n\n\n", "abc", "a\nb"}) {
    for (std::uint64_t part_bytes : {1u, 2u, 3u, 5u, 16u, 1000u}) expect_plans(input, part_bytes, 1);
  }
  expect_plans("a\nb\nc\nd\n", 1, 2147483646);
  expect_plans("a\nb\nc\nd\n", 3, -2147483647 - 1);
}

// Random bytes of the kinds that matter, with line numbers that wrap.
TEST(SplitPlan, RandomInputs) {
  const std::string alphabet = "\n\n\n\"'#\\ a1.e+";
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    std::string input(random() % 300, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    const std::uint64_t part_bytes = 1 + random() % 40;
    expect_plans(input, part_bytes, 2147483600 + static_cast<std::int32_t>(random() % 40));
  }
}

// A file longer than a chunk of the chosen size, on the threads of the
// machine, with parts of the default size and small ones.
TEST(SplitPlan, ChunksOfTheChosenSize) {
  std::string input;
  std::mt19937 random(11);
  while (input.size() < (std::size_t{5} << 20)) {
    input += "x = f(a, \"b\nc\") # d\n";
    if (random() % 1000 == 0) input += "'\n\n'\n";
  }
  TempFile file(input);
  for (std::uint64_t part_bytes : {std::uint64_t{1} << 20, std::uint64_t{999}}) {
    PlanOptions options;
    options.part_bytes = part_bytes;
    EXPECT_EQ(plan_file(file.fd(), input.size(), options), by_rule(input, part_bytes, 1));
  }
}

// A file shorter than the size it is planned for: ShortFile, from whichever
// thread meets the end (the join stops, every thread is waited for), or from
// the calling thread when the chunks are scanned there.
TEST(SplitPlan, FileShorterThanItsSize) {
  const std::string input(4000, '\n');
  TempFile file(input);
  for (unsigned threads : {1u, 2u, 5u}) {
    for (std::uint64_t chunk : {1u, 7u, 64u}) {
      PlanOptions options;
      options.threads = threads;
      options.chunk_bytes = chunk;
      EXPECT_THROW(plan_file(file.fd(), input.size() + 1, options), ShortFile)
          << threads << " threads, chunks of " << chunk;
    }
  }
}

}  // namespace
}  // namespace zelk
