#include "scanner/statement_boundaries.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <utility>

namespace zelk {

using boundary::kAutomaton;
using boundary::kSpecial;
using boundary::Mark;

namespace {

// The index of the first byte from `i` on that is not plain, or `size`.
std::size_t next_special_bytewise(const unsigned char* bytes, std::size_t i, std::size_t size) {
  while (i < size && kAutomaton.group[bytes[i]] == kAutomaton.plain) ++i;
  return i;
}

#if defined(__SSE2__)
// Sixteen bytes a step, compared with each byte that is not plain: most
// runs of plain bytes are tens of bytes long, and a byte-at-a-time loop
// mispredicts the end of each (zelk_translate_bench: BM_BoundaryScan
// against BM_BoundaryScan_Bytewise).
template <std::size_t... k>
std::size_t next_special_16(const unsigned char* bytes, std::size_t i, std::size_t size,
                            std::index_sequence<k...>) {
  const __m128i special[] = {_mm_set1_epi8(static_cast<char>(kSpecial.bytes[k]))...};
  while (i + 16 <= size) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hit = (_mm_cmpeq_epi8(v, special[k]) | ...);
    if (int mask = _mm_movemask_epi8(hit); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
  return next_special_bytewise(bytes, i, size);
}

std::size_t next_special(const unsigned char* bytes, std::size_t i, std::size_t size) {
  return next_special_16(bytes, i, size, std::make_index_sequence<kSpecial.count>());
}
#else
std::size_t next_special(const unsigned char* bytes, std::size_t i, std::size_t size) {
  return next_special_bytewise(bytes, i, size);
}
#endif

}  // namespace

BoundaryScan::BoundaryScan() {
  for (std::size_t r = 0; r < kStates; ++r) outcome_[r].end_state = static_cast<std::uint8_t>(r);
}

template <bool kVector>
void BoundaryScan::scan(const unsigned char* bytes, std::size_t size) {
  // The states and counts in locals, which the compiler may keep in
  // registers.
  std::array<std::uint8_t, kStates> state;
  std::array<std::uint32_t, kStates> lines;
  for (std::size_t r = 0; r < kStates; ++r) {
    state[r] = outcome_[r].end_state;
    lines[r] = outcome_[r].lines;
  }
  const std::uint64_t base = offset_;
  std::size_t i = 0;
  while (i < size) {
    std::size_t j = kVector ? next_special(bytes, i, size) : next_special_bytewise(bytes, i, size);
    if (j != i) {
      // A run of plain bytes steps every state as one of them would.
      for (std::size_t r = 0; r < kStates; ++r) state[r] = kAutomaton.next[kAutomaton.plain][state[r]];
      if (j == size) break;
    }
    std::size_t g = kAutomaton.group[bytes[j]];
    for (std::size_t r = 0; r < kStates; ++r) {
      Mark m = kAutomaton.mark[g][state[r]];
      state[r] = kAutomaton.next[g][state[r]];
      lines[r] += m != Mark::kNone ? 1U : 0U;
      if (m == Mark::kStatement && !outcome_[r].has_boundary) [[unlikely]] {
        outcome_[r].has_boundary = true;
        outcome_[r].boundary = base + j + 1;
        outcome_[r].lines_to_boundary = lines[r];
      }
    }
    i = j + 1;
  }
  for (std::size_t r = 0; r < kStates; ++r) {
    outcome_[r].end_state = state[r];
    outcome_[r].lines = lines[r];
  }
  offset_ = base + size;
}

void BoundaryScan::feed(const unsigned char* bytes, std::size_t size) { scan<true>(bytes, size); }
void BoundaryScan::feed_bytewise(const unsigned char* bytes, std::size_t size) { scan<false>(bytes, size); }

}  // namespace zelk
