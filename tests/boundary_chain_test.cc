// The chaining of boundary scans against the automaton stepped one byte at
// a time over the whole input, for inputs cut into pieces of every size,
// scanned from every state, from the one the chain says, or from every
// state to a piece's first newline.
#include "scanner/boundary_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zelk {
namespace {

// What one pass over the input, a byte at a time, knows at each offset.
struct Reference {
  std::vector<std::uint8_t> state;  // at offset i, before byte i; and at the end
  std::vector<std::uint32_t> line;
  std::vector<StatementBoundary> boundaries;
};

Reference step_bytewise(const std::string& input, std::int32_t first_line) {
  Reference r;
  std::uint8_t state = boundary::kAutomaton.start;
  auto line = static_cast<std::uint32_t>(first_line);
  for (std::size_t i = 0; i < input.size(); ++i) {
    r.state.push_back(state);
    r.line.push_back(line);
    BoundaryScan scan;
    scan.feed(reinterpret_cast<const unsigned char*>(input.data()) + i, 1);
    const BoundaryScan::Outcome o = scan.outcome(state);
    line += o.lines;
    state = o.end_state;
    if (o.has_boundary) r.boundaries.push_back({i + 1, line});
  }
  r.state.push_back(state);
  r.line.push_back(line);
  return r;
}

void expect_chain(const std::string& input, std::int32_t first_line, std::mt19937& random) {
  SCOPED_TRACE("input " + ::testing::PrintToString(input));
  const Reference ref = step_bytewise(input, first_line);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  for (int round = 0; round < 8; ++round) {
    // Pieces of one byte, of a few, and the whole input; some empty.
    const std::size_t most = round == 0 ? 1 : round == 7 ? input.size() + 1 : 1 + random() % 12;
    BoundaryChain chain(first_line);
    std::size_t next_boundary = 0;
    std::size_t at = 0;
    do {
      const std::size_t size = std::min<std::size_t>(input.size() - at, random() % (most + 1));
      ASSERT_EQ(chain.offset(), at);
      ASSERT_EQ(chain.state(), ref.state[at]) << "at " << at;
      ASSERT_EQ(chain.line(), ref.line[at]) << "at " << at;
      // From every state, from the one known to be right, or from every
      // state to the first newline and scanned again from the right one
      // where that does not cover it.
      const auto kind = static_cast<unsigned>(random() % 3);
      BoundaryScan scan = kind == 0   ? BoundaryScan()
                          : kind == 1 ? BoundaryScan(chain.state())
                                      : BoundaryScan(BoundaryScan::FromFirstLine{});
      scan.feed(bytes + at, size);
      if (!chain.takes(scan)) {
        ASSERT_EQ(kind, 2U);
        scan = BoundaryScan(chain.state());
        scan.feed(bytes + at, size);
      }
      const std::optional<StatementBoundary> first = chain.add(scan);
      while (next_boundary < ref.boundaries.size() && ref.boundaries[next_boundary].offset <= at) {
        ++next_boundary;
      }
      const bool holds_one =
          next_boundary < ref.boundaries.size() && ref.boundaries[next_boundary].offset <= at + size;
      ASSERT_EQ(first.has_value(), holds_one) << "piece at " << at << " of " << size;
      if (first) {
        EXPECT_EQ(*first, ref.boundaries[next_boundary]);
        // The resume point is the newline before the boundary, numbered
        // as that newline's line.
        const ResumePoint resume = resume_point(*first);
        EXPECT_EQ(input[resume.offset], '\n');
        EXPECT_EQ(static_cast<std::uint32_t>(resume.line), ref.line[resume.offset]);
      }
      at += size;
    } while (at < input.size());
    EXPECT_EQ(chain.offset(), input.size());
    EXPECT_EQ(chain.state(), ref.state.back());
    EXPECT_EQ(chain.line(), ref.line.back());
  }
}

// A chain begun at the resume point of a boundary, as a window of the
// input that begins there is chained, agrees with the chain of the whole
// input from there on.
void expect_resumed_chains(const std::string& input, std::int32_t first_line, std::mt19937& random) {
  SCOPED_TRACE("input " + ::testing::PrintToString(input));
  const Reference ref = step_bytewise(input, first_line);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  for (const StatementBoundary& boundary : ref.boundaries) {
    const ResumePoint from = resume_point(boundary);
    BoundaryChain chain(from);
    std::size_t next_boundary = 0;
    std::size_t at = static_cast<std::size_t>(from.offset);
    while (at < input.size()) {
      ASSERT_EQ(chain.offset(), at);
      const std::size_t size = std::min<std::size_t>(input.size() - at, 1 + random() % 8);
      BoundaryScan scan(chain.state());
      scan.feed(bytes + at, size);
      ASSERT_TRUE(chain.takes(scan));
      const std::optional<StatementBoundary> first = chain.add(scan);
      while (next_boundary < ref.boundaries.size() && ref.boundaries[next_boundary].offset <= at) {
        ++next_boundary;
      }
      const bool holds_one =
          next_boundary < ref.boundaries.size() && ref.boundaries[next_boundary].offset <= at + size;
      ASSERT_EQ(first.has_value(), holds_one) << "from " << from.offset << ", piece at " << at;
      if (first) {
        EXPECT_EQ(*first, ref.boundaries[next_boundary]);
      }
      at += size;
      // Past the resume point's newline the state is the real one.
      EXPECT_EQ(chain.state(), ref.state[at]) << "from " << from.offset << ", at " << at;
    }
    EXPECT_EQ(chain.line(), ref.line.back());
  }
}

// Literals, comments and continuations across every cut.
TEST(BoundaryChain, HardInputs) {
  std::mt19937 random(3);
  for (const std::string input :
       {"a = 1\nb = \"x\ny\"\nc\n# hi\nd\n", "a\n'x\n\ny'\nb\n\"\\\"\n\\\n\"\nc\n",
        "a \\\nb\n\\\n\\\n\nc # d\ne\n", "a\n'\nb\nc\n", "a\nb\n\"c\nd\n", "\n\n\n", "abc", "a\nb", ""}) {
    expect_chain(input, 1, random);
    expect_resumed_chains(input, 1, random);
  }
  // Line numbers that wrap, as the scanner's do.
  expect_chain("a\nb\nc\nd\n", 2147483646, random);
  expect_chain("a\nb\nc\nd\n", -2147483647 - 1, random);
}

// Random bytes of the kinds that matter.
TEST(BoundaryChain, RandomInputs) {
  const std::string alphabet = "\n\n\n\"'#\\ a1.e+";
  std::mt19937 random(5);
  for (int round = 0; round < 100; ++round) {
    std::string input(random() % 200, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    // First lines from just below the largest to just past it, wrapped.
    const auto first_line = static_cast<std::int32_t>(2147483600U + random() % 60);
    expect_chain(input, first_line, random);
    expect_resumed_chains(input, first_line, random);
  }
}

}  // namespace
}  // namespace zelk
