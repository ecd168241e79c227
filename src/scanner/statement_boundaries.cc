#include "scanner/statement_boundaries.h"

namespace zelk {

using boundary::kAutomaton;
using boundary::Mark;

BoundaryScan::BoundaryScan() {
  for (std::size_t r = 0; r < kStates; ++r) outcome_[r].end_state = static_cast<std::uint8_t>(r);
}

void BoundaryScan::feed(const unsigned char* bytes, std::size_t size) {
  const std::uint64_t base = offset_;
  std::size_t i = 0;
  while (i < size) {
    std::size_t g = kAutomaton.group[bytes[i]];
    if (g == kAutomaton.plain) {
      // A run of plain bytes steps every state as one of them would.
      do ++i;
      while (i < size && kAutomaton.group[bytes[i]] == kAutomaton.plain);
      for (Outcome& o : outcome_) o.end_state = kAutomaton.next[g][o.end_state];
      continue;
    }
    ++i;
    for (Outcome& o : outcome_) {
      Mark m = kAutomaton.mark[g][o.end_state];
      o.end_state = kAutomaton.next[g][o.end_state];
      if (m == Mark::kNone) continue;
      ++o.lines;
      if (m == Mark::kStatement && !o.has_boundary) {
        o.has_boundary = true;
        o.boundary = base + i;
        o.lines_to_boundary = o.lines;
      }
    }
  }
  offset_ = base + size;
}

}  // namespace zelk
