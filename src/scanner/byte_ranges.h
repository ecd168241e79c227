// Runs of bytes of one set, measured sixteen at a time.
//
// A set of bytes, given as a table (the bytes that keep a name going, from
// the lexical automaton; the digits; the bytes of a literal copied as they
// are), is cut at compile time into the few ranges of consecutive byte
// values it is made of. Sixteen bytes
// are then tested against it with two SSE2 operations per range, which is
// part of every x86-64 processor, so no choice at run time is needed; the
// byte loop beside it is the path elsewhere, and a test holds the two
// together.
#ifndef ZELK_SCANNER_BYTE_RANGES_H_
#define ZELK_SCANNER_BYTE_RANGES_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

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

#if defined(__SSE2__)
namespace byte_ranges_detail {

// Which of the 16 bytes of `v` lie in range k, as 0xFF bytes: v - low, as
// an unsigned byte, is at most high - low. Moved by 128 as well, the
// difference becomes a signed byte that one signed comparison decides, so
// that a range costs an addition and a comparison rather than a
// subtraction, a minimum and a comparison (cachegrind on the first 5 MB of
// c100.txt, ZELK_THREADS=1: 110.3 million instructions against 112.0; the
// time the same within the noise).
template <const ByteRanges& set, std::size_t k>
__m128i in_range(__m128i v) {
  constexpr int kWidth = set.high[k] - set.low[k];
  // A set of every byte would end no run.
  static_assert(kWidth < 255);
  if constexpr (kWidth == 0) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(set.low[k])));
  } else {
    // v - low + 128 lies in [-128, kWidth - 128] as a signed byte.
    __m128i moved =
        _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(static_cast<unsigned char>(128 - set.low[k]))));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(kWidth - 127)));
  }
}

template <const ByteRanges& set, std::size_t... k>
unsigned members16(const unsigned char* p, std::index_sequence<k...>) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8((in_range<set, k>(v) | ...)));
}

}  // namespace byte_ranges_detail

// The same, sixteen bytes a load: it reads up to 15 bytes past the byte
// that ends the run, which the caller's buffer must hold.
template <const ByteRanges& set>
const unsigned char* run_end(const unsigned char* p) {
  static_assert(set.count >= 1 && set.count <= ByteRanges::kMax, "a set of a few ranges");
  for (;;) {
    unsigned members = byte_ranges_detail::members16<set>(p, std::make_index_sequence<set.count>());
    // The bit above the sixteen stops the count, and tells the compiler
    // that there is a bit to find (std::countr_one would test for none).
    int run = std::countr_zero(~members | 0x10000U);
    p += run;
    if (run < 16) return p;
  }
}
#else
template <const ByteRanges& set>
const unsigned char* run_end(const unsigned char* p) {
  return run_end_bytewise<set>(p);
}
#endif

}  // namespace zelk

#endif  // ZELK_SCANNER_BYTE_RANGES_H_
