#include "scanner/statement_boundaries.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <utility>

namespace zelk {

using boundary::kAutomaton;
using boundary::kSpecial;
using boundary::Mark;

namespace {

// Which of the 64 bytes at `bytes` are not plain, a bit each, the first
// byte in the lowest bit.
std::uint64_t special_mask_bytewise(const unsigned char* bytes) {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 64; ++k) {
    mask |= std::uint64_t{kAutomaton.group[bytes[k]] != kAutomaton.plain} << k;
  }
  return mask;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, compared with each byte that is not plain.
template <std::size_t... k>
std::uint64_t special_mask_16(const unsigned char* bytes, std::index_sequence<k...>) {
  const __m128i special[] = {_mm_set1_epi8(static_cast<char>(kSpecial.bytes[k]))...};
  std::uint64_t mask = 0;
  for (unsigned part = 0; part < 4; ++part) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + std::size_t{16} * part));
    __m128i hit = (_mm_cmpeq_epi8(v, special[k]) | ...);
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (16 * part);
  }
  return mask;
}

std::uint64_t special_mask(const unsigned char* bytes) {
  return special_mask_16(bytes, std::make_index_sequence<kSpecial.count>());
}
#else
std::uint64_t special_mask(const unsigned char* bytes) { return special_mask_bytewise(bytes); }
#endif

}  // namespace

BoundaryScan::BoundaryScan() {
  for (std::size_t r = 0; r < kStates; ++r) {
    outcome_[r].start = static_cast<std::uint8_t>(r);
    outcome_[r].outcome.end_state = static_cast<std::uint8_t>(r);
  }
}

BoundaryScan::BoundaryScan(std::uint8_t start_state) : runs_(1) {
  outcome_[0].start = start_state;
  outcome_[0].outcome.end_state = start_state;
}

template <bool kVector, std::size_t kRuns>
void BoundaryScan::scan(const unsigned char* bytes, std::size_t size) {
  // The states and counts in locals, which the compiler may keep in
  // registers.
  std::array<std::uint8_t, kRuns> state;
  std::array<std::uint32_t, kRuns> lines;
  for (std::size_t r = 0; r < kRuns; ++r) {
    state[r] = outcome_[r].outcome.end_state;
    lines[r] = outcome_[r].outcome.lines;
  }
  const std::uint64_t base = offset_;
  // The bytes that are not plain are found 64 at a time and stepped one by
  // one; a run of plain bytes before one is stepped as a single plain byte,
  // which is all it does. Stepping through the set bits of a mask spends a
  // mispredicted branch a block rather than one at the end of every run
  // (zelk_translate_bench: BM_BoundaryScan_OneState).
  std::size_t expected = 0;  // just after the last byte stepped
  auto step = [&](std::size_t j) {
    const bool after_plain = j != expected;
    const std::size_t g = kAutomaton.group[bytes[j]];
    for (std::size_t r = 0; r < kRuns; ++r) {
      std::uint8_t s = after_plain ? kAutomaton.next[kAutomaton.plain][state[r]] : state[r];
      Mark m = kAutomaton.mark[g][s];
      state[r] = kAutomaton.next[g][s];
      lines[r] += m != Mark::kNone ? 1U : 0U;
      Outcome& o = outcome_[r].outcome;
      if (m == Mark::kStatement && !o.has_boundary) [[unlikely]] {
        o.has_boundary = true;
        o.boundary = base + j + 1;
        o.lines_to_boundary = lines[r];
      }
    }
    expected = j + 1;
  };
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    std::uint64_t mask = kVector ? special_mask(bytes + i) : special_mask_bytewise(bytes + i);
    for (; mask != 0; mask &= mask - 1) step(i + static_cast<std::size_t>(std::countr_zero(mask)));
  }
  for (; i < size; ++i) {
    if (kAutomaton.group[bytes[i]] != kAutomaton.plain) step(i);
  }
  if (expected != size) {
    for (std::size_t r = 0; r < kRuns; ++r) state[r] = kAutomaton.next[kAutomaton.plain][state[r]];
  }
  for (std::size_t r = 0; r < kRuns; ++r) {
    outcome_[r].outcome.end_state = state[r];
    outcome_[r].outcome.lines = lines[r];
  }
  offset_ = base + size;
}

void BoundaryScan::feed(const unsigned char* bytes, std::size_t size) {
  if (runs_ == 1) {
    scan<true, 1>(bytes, size);
  } else {
    scan<true, kStates>(bytes, size);
  }
}

void BoundaryScan::feed_bytewise(const unsigned char* bytes, std::size_t size) {
  if (runs_ == 1) {
    scan<false, 1>(bytes, size);
  } else {
    scan<false, kStates>(bytes, size);
  }
}

}  // namespace zelk
