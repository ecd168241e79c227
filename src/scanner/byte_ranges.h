// Runs of bytes of one set, measured sixteen at a time.
//
// A set of bytes, given as a table (the bytes that keep a name going, from
// the lexical automaton; the digits; the bytes of a literal copied as they
// are), is cut at compile time into the few ranges of consecutive byte
// values it is made of. Sixteen bytes
// are then tested against it with two operations on a Bytes16 per range
// (scanner/byte_block.h); the byte loop beside it is the exact twin, and a
// test holds the two together.
#ifndef ZELK_SCANNER_BYTE_RANGES_H_
#define ZELK_SCANNER_BYTE_RANGES_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "scanner/byte_block.h"

namespace zelk {

struct ByteRanges {
  static constexpr std::size_t kMax = 6;
  std::array<bool, 256> member{};
  std::array<unsigned char, kMax> low{};
  std::array<unsigned char, kMax> high{};
  std::size_t count = 0;  // kMax + 1: the set has more ranges than kMax
};

// The set of bytes b for which `table[b]` is not 0.
template <class Table>
constexpr ByteRanges byte_ranges(const Table& table) {
  ByteRanges r;
  for (unsigned b = 0; b < 256; ++b) r.member[b] = table[b] != 0;
  for (unsigned b = 0; b < 256;) {
    if (!r.member[b]) {
      ++b;
      continue;
    }
    unsigned end = b;
    while (end + 1 < 256 && r.member[end + 1]) ++end;
    if (r.count == ByteRanges::kMax) {
      r.count = ByteRanges::kMax + 1;
      return r;
    }
    r.low[r.count] = static_cast<unsigned char>(b);
    r.high[r.count] = static_cast<unsigned char>(end);
    ++r.count;
    b = end + 1;
  }
  return r;
}

// The end of the run of members of `set` that starts at `p`, byte by byte;
// a byte that is no member must end it.
template <const ByteRanges& set>
const unsigned char* run_end_bytewise(const unsigned char* p) {
  while (set.member[*p]) ++p;
  return p;
}

namespace byte_ranges_detail {

template <const ByteRanges& set, std::size_t... k>
unsigned members(const Bytes16& v, std::index_sequence<k...>) {
  return (v.within<set.low[k], set.high[k]>() | ...).mask();
}

}  // namespace byte_ranges_detail

// Which of the sixteen bytes of `v` are members of `set`, lane i as bit i.
template <const ByteRanges& set>
unsigned members(const Bytes16& v) {
  static_assert(set.count >= 1 && set.count <= ByteRanges::kMax, "a set of a few ranges");
  return byte_ranges_detail::members<set>(v, std::make_index_sequence<set.count>());
}

// The same as run_end_bytewise, sixteen bytes a load: it reads up to 15
// bytes past the byte that ends the run, which the caller's buffer must
// hold.
template <const ByteRanges& set>
const unsigned char* run_end(const unsigned char* p) {
  for (;;) {
    // The bit above the sixteen stops the count, and tells the compiler
    // that there is a bit to find (std::countr_one would test for none).
    int run = std::countr_zero(~members<set>(Bytes16::load(p)) | 0x10000U);
    p += run;
    if (run < 16) return p;
  }
}

}  // namespace zelk

#endif  // ZELK_SCANNER_BYTE_RANGES_H_
