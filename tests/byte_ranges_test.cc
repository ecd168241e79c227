// The runs of a byte set, sixteen bytes a load, against the byte loop, for
// sets of one to the most ranges, narrow and wide, at the edges of the byte
// values and at every offset in a load; and each operation of the two
// implementations of Bytes16 against what it means for each byte.
#include "scanner/byte_ranges.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "scanner/lexical_automaton.h"

namespace {

using zelk::ByteRanges;

template <std::size_t N>
constexpr std::array<bool, 256> set_of(const std::array<std::pair<int, int>, N>& ranges) {
  std::array<bool, 256> member{};
  for (auto [low, high] : ranges) {
    for (int b = low; b <= high; ++b) member[static_cast<std::size_t>(b)] = true;
  }
  return member;
}

constexpr ByteRanges kNames = zelk::byte_ranges(
    zelk::lexical::kStayTables.stays[zelk::lexical::kStayTables.row[zelk::lexical::S_IDENT]]);
constexpr ByteRanges kOne = zelk::byte_ranges(set_of<1>({{{'0', '9'}}}));
constexpr ByteRanges kEdges = zelk::byte_ranges(set_of<3>({{{1, 1}, {0x7F, 0x80}, {0xC0, 0xFF}}}));
// Ranges of 128 values and more, up to all but one.
constexpr ByteRanges kWide = zelk::byte_ranges(set_of<2>({{{0x05, 0x05}, {0x10, 0xF0}}}));
constexpr ByteRanges kAllButOne = zelk::byte_ranges(set_of<1>({{{0x00, 0xFE}}}));
constexpr ByteRanges kMost = zelk::byte_ranges(
    set_of<6>({{{1, 0x21}, {0x23, 0x26}, {0x28, 0x5B}, {0x5E, 0x5E}, {0x60, 0x7E}, {0x80, 0xFF}}}));

static_assert(kNames.count == 4, "digits, capitals, the underscore and small letters");
static_assert(kOne.count == 1 && kEdges.count == 3 && kMost.count == ByteRanges::kMax);
static_assert(zelk::byte_ranges(set_of<7>({{{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}}}))
                  .count == ByteRanges::kMax + 1);

// Buffers of members with a non-member now and then, the run starting at
// every offset; the buffer's end is a non-member followed by 15 more bytes.
template <const ByteRanges& set>
void check_runs(std::uint32_t seed) {
  std::vector<unsigned char> members;
  std::vector<unsigned char> others;
  for (unsigned b = 0; b < 256; ++b)
    (set.member[b] ? members : others).push_back(static_cast<unsigned char>(b));
  ASSERT_FALSE(others.empty());
  std::mt19937 random(seed);
  for (int round = 0; round < 200; ++round) {
    std::size_t length = random() % 80;
    std::vector<unsigned char> bytes(length + 16);
    for (std::size_t i = 0; i < length; ++i) {
      bool member = random() % 24 != 0;
      bytes[i] = member ? members[random() % members.size()] : others[random() % others.size()];
    }
    bytes[length] = others[random() % others.size()];
    for (std::size_t i = length + 1; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(random());
    for (std::size_t start = 0; start <= length; ++start) {
      const unsigned char* p = bytes.data() + start;
      ASSERT_EQ(zelk::run_end<set>(p), zelk::run_end_bytewise<set>(p))
          << "round " << round << " at " << start;
    }
  }
}

TEST(ByteRangesTest, SixteenAtATimeIsTheByteLoop) {
  check_runs<kNames>(1);
  check_runs<kOne>(2);
  check_runs<kEdges>(3);
  check_runs<kMost>(4);
  check_runs<kWide>(5);
  check_runs<kAllButOne>(6);
}

// Every byte value in each lane, against every other and itself, through
// each operation of one implementation of Bytes16, lane by lane.
template <class Block>
void check_block_operations() {
  using Lanes = std::array<unsigned char, 16>;
  auto lanes = [](const Block& v) {
    Lanes out;
    v.store(out.data());
    return out;
  };
  auto top_bits = [](const Lanes& v) {
    unsigned m = 0;
    for (std::size_t i = 0; i < 16; ++i) m |= unsigned{v[i] >= 0x80} << i;
    return m;
  };
  auto in = [](unsigned char b, unsigned low, unsigned high) -> unsigned char {
    return b >= low && b <= high ? 0xFF : 0;
  };
  std::mt19937 random(8);
  for (unsigned round = 0; round < 64; ++round) {
    Lanes x;
    Lanes y;
    for (std::size_t i = 0; i < 16; ++i) {
      x[i] = static_cast<unsigned char>(round < 16 ? round * 16 + i : random());
      // Equal to x in about half the lanes.
      y[i] = random() % 2 != 0 ? x[i] : static_cast<unsigned char>(random());
    }
    const Block a = Block::load(x.data());
    const Block b = Block::load(y.data());
    const Lanes got[] = {lanes(a | b),
                         lanes(a & b),
                         lanes(a ^ b),
                         lanes(equal(a, b)),
                         lanes(equal(a, Block::splat(x[3]))),
                         lanes(a.template within<0, 0>()),
                         lanes(a.template within<'0', '9'>()),
                         lanes(a.template within<0x7F, 0x80>()),
                         lanes(a.template within<0x80, 0xFF>()),
                         lanes(a.template within<0x00, 0xFE>()),
                         lanes(a.template within<0x01, 0xFF>())};
    std::array<Lanes, std::size(got)> want{};
    for (std::size_t i = 0; i < 16; ++i) {
      const unsigned char c = x[i];
      want[0][i] = static_cast<unsigned char>(c | y[i]);
      want[1][i] = static_cast<unsigned char>(c & y[i]);
      want[2][i] = static_cast<unsigned char>(c ^ y[i]);
      want[3][i] = c == y[i] ? 0xFF : 0;
      want[4][i] = c == x[3] ? 0xFF : 0;
      want[5][i] = in(c, 0, 0);
      want[6][i] = in(c, '0', '9');
      want[7][i] = in(c, 0x7F, 0x80);
      want[8][i] = in(c, 0x80, 0xFF);
      want[9][i] = in(c, 0x00, 0xFE);
      want[10][i] = in(c, 0x01, 0xFF);
    }
    for (std::size_t k = 0; k < std::size(got); ++k)
      ASSERT_EQ(got[k], want[k]) << "operation " << k << ", round " << round;
    std::uint64_t nibbles = 0;
    for (std::size_t i = 0; i < 16; ++i) nibbles |= std::uint64_t{x[i] & 0x0FU} << (4 * i);
    ASSERT_EQ(a.mask(), top_bits(x)) << "round " << round;
    ASSERT_EQ(a.low_nibbles(), nibbles) << "round " << round;
  }
}

TEST(ByteBlockTest, EachImplementationMeansTheSame) {
  check_block_operations<zelk::portable::Bytes16>();
#if defined(__SSE2__)
  check_block_operations<zelk::sse2::Bytes16>();
#endif
}

}  // namespace
