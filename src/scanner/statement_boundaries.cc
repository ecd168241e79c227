#include "scanner/statement_boundaries.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "scanner/byte_block.h"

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

// Sixteen bytes at a time, compared with each byte that is not plain.
template <std::size_t... k>
std::uint64_t special_mask_16(const unsigned char* bytes, std::index_sequence<k...>) {
  std::uint64_t mask = 0;
  for (unsigned part = 0; part < 4; ++part) {
    const Bytes16 v = Bytes16::load(bytes + std::size_t{16} * part);
    const unsigned hit = (equal(v, Bytes16::splat(kSpecial.bytes[k])) | ...).mask();
    mask |= std::uint64_t{hit} << (16 * part);
  }
  return mask;
}

std::uint64_t special_mask(const unsigned char* bytes) {
  return special_mask_16(bytes, std::make_index_sequence<kSpecial.count>());
}

// A step of one run as one byte: the next state in the low bits, then
// whether the step counts a line, then whether it ends a statement. Indexed
// by whether a run of plain bytes came before the byte, by the byte's group
// and by the state, so that stepping the run of plain bytes too is the same
// single load.
constexpr std::uint8_t kCounts = 1U << 4;
constexpr std::uint8_t kEnds = 1U << 5;
constexpr std::uint8_t kStateBits = kCounts - 1;
static_assert(kAutomaton.states <= kCounts);

using StepTable =
    std::array<std::array<std::array<std::uint8_t, boundary::kMaxStates>, boundary::kMaxGroups>, 2>;

constexpr StepTable packed_steps() {
  StepTable t{};
  for (std::size_t after_plain = 0; after_plain < 2; ++after_plain) {
    for (std::size_t g = 0; g < kAutomaton.groups; ++g) {
      for (std::size_t r = 0; r < kAutomaton.states; ++r) {
        std::size_t s = after_plain != 0 ? kAutomaton.next[kAutomaton.plain][r] : r;
        Mark m = kAutomaton.mark[g][s];
        t[after_plain][g][r] = static_cast<std::uint8_t>(
            kAutomaton.next[g][s] | (m != Mark::kNone ? kCounts : 0U) | (m == Mark::kStatement ? kEnds : 0U));
      }
    }
  }
  return t;
}
constexpr StepTable kSteps = packed_steps();

}  // namespace

BoundaryScan::BoundaryScan() {
  for (std::size_t r = 0; r < kStates; ++r) {
    outcome_[r].start = static_cast<std::uint8_t>(r);
    outcome_[r].outcome.end_state = static_cast<std::uint8_t>(r);
  }
}

BoundaryScan::BoundaryScan(std::uint8_t start_state) { run_from(start_state); }

void BoundaryScan::run_from(std::uint8_t state) {
  runs_ = 1;
  outcome_[0] = {};
  outcome_[0].start = state;
  outcome_[0].outcome.end_state = state;
}

// A newline that ends a statement or a comment leads to the state between
// statements, which is where the run after the first newline starts.
static_assert(kAutomaton.next[kAutomaton.group['\n']][kAutomaton.start] == kAutomaton.start);

BoundaryScan::BoundaryScan(FromFirstLine) : BoundaryScan() { to_first_line_ = true; }

BoundaryScan::Outcome BoundaryScan::outcome(std::uint8_t start_state) const {
  if (!past_first_line_) return (runs_ == kStates ? outcome_[start_state] : outcome_[0]).outcome;
  const Outcome& line = first_line_[start_state].outcome;
  const Outcome& rest = outcome_[0].outcome;
  Outcome o = rest;
  o.lines = line.lines + rest.lines;
  if (line.has_boundary) {
    o.has_boundary = true;
    o.boundary = line.boundary;
    o.lines_to_boundary = line.lines_to_boundary;
  } else if (rest.has_boundary) {
    o.lines_to_boundary = line.lines + rest.lines_to_boundary;
  }
  return o;
}

template <bool kVector>
void BoundaryScan::feed_any(const unsigned char* bytes, std::size_t size) {
  if (to_first_line_ && !past_first_line_) {
    const void* newline = std::memchr(bytes, '\n', size);
    if (newline == nullptr) {
      scan<kVector, kStates>(bytes, size);
      return;
    }
    const std::size_t line = static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - bytes) + 1;
    scan<kVector, kStates>(bytes, line);
    first_line_ = outcome_;
    past_first_line_ = true;
    run_from(kAutomaton.start);
    bytes += line;
    size -= line;
  }
  if (runs_ != 1) {
    scan<kVector, kStates>(bytes, size);
  } else if (kVector) {
    scan_one(bytes, size);
  } else {
    scan<false, 1>(bytes, size);
  }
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

void BoundaryScan::scan_one(const unsigned char* bytes, std::size_t size) {
  // scan() with one run, without its branches on the data: each byte that
  // is not plain is one load of kSteps, and once the first statement end
  // is found the steps no longer look for it. As many instructions as
  // scan<true, 1>, two fifths of its mispredicted branches, and a third of
  // its time (zelk_translate_bench: BM_BoundaryScan_OneState).
  Outcome& o = outcome_[0].outcome;
  std::uint32_t state = o.end_state;
  std::uint32_t lines = o.lines;
  const std::uint64_t base = offset_;
  std::size_t expected = 0;  // just after the last byte stepped
  std::size_t i = 0;
  std::uint64_t mask = 0;
  auto next_mask = [&] {
    for (; mask == 0 && i + 64 <= size; i += 64) mask = special_mask(bytes + i);
    return mask != 0;
  };
  auto step = [&](std::size_t j) {
    const std::uint8_t e = kSteps[j != expected ? 1 : 0][kAutomaton.group[bytes[j]]][state];
    state = e & kStateBits;
    lines += (e & kCounts) != 0 ? 1U : 0U;
    expected = j + 1;
    return e;
  };
  // The masks are of the 64 bytes before i; bit k is byte i - 64 + k.
  while (!o.has_boundary && next_mask()) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t j = i - 64 + static_cast<std::size_t>(std::countr_zero(mask));
      if ((step(j) & kEnds) != 0) [[unlikely]] {
        o.has_boundary = true;
        o.boundary = base + j + 1;
        o.lines_to_boundary = lines;
        mask &= mask - 1;
        break;
      }
    }
  }
  while (next_mask()) {
    for (; mask != 0; mask &= mask - 1) step(i - 64 + static_cast<std::size_t>(std::countr_zero(mask)));
  }
  for (; i < size; ++i) {
    if (kAutomaton.group[bytes[i]] == kAutomaton.plain) continue;
    if ((step(i) & kEnds) != 0 && !o.has_boundary) {
      o.has_boundary = true;
      o.boundary = base + i + 1;
      o.lines_to_boundary = lines;
    }
  }
  if (expected != size) state = kAutomaton.next[kAutomaton.plain][state];
  o.end_state = static_cast<std::uint8_t>(state);
  o.lines = lines;
  offset_ = base + size;
}

namespace {

// The states in which a newline is neither a statement end nor a counted
// line: those inside a literal. A bit a state.
constexpr std::uint32_t literal_states() {
  std::uint32_t bits = 0;
  for (std::size_t r = 0; r < kAutomaton.states; ++r) {
    if (kAutomaton.mark[kAutomaton.group['\n']][r] == Mark::kNone) bits |= 1U << r;
  }
  return bits;
}
constexpr std::uint32_t kLiteralStates = literal_states();
static_assert(kLiteralStates != 0 && (kLiteralStates >> kAutomaton.start & 1U) == 0);

}  // namespace

StatementStartSearch::StatementStartSearch(std::uint64_t bound) : bound_(bound) {
  for (std::size_t r = 0; r < kAutomaton.states; ++r) state_[r] = static_cast<std::uint8_t>(r);
  in_first_literal_ = kLiteralStates;
}

void StatementStartSearch::feed(const unsigned char* bytes, std::size_t size) {
  if (found_) return;
  if (!resting_) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bound_ - offset_));
    if (search(bytes, n)) return;
    offset_ += n;
    bytes += n;
    size -= n;
    if (offset_ < bound_) return;
    // At the bound: the first statement end after the first newline, if
    // the run from there has found it already; else that run goes on alone.
    if (line_found_) {
      found_ = true;
      boundary_ = line_boundary_;
      return;
    }
    resting_ = true;
    rest_ = BoundaryScan(line_state_);
    rest_from_ = offset_;
  }
  past_bound(bytes, size);
}

void StatementStartSearch::end() {
  if (found_ || resting_ || !line_found_) return;
  found_ = true;
  boundary_ = line_boundary_;
}

void StatementStartSearch::past_bound(const unsigned char* bytes, std::size_t size) {
  if (!past_first_newline_) {
    const void* newline = std::memchr(bytes, '\n', size);
    const std::size_t skip =
        newline == nullptr ? size
                           : static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - bytes) + 1;
    offset_ += skip;
    bytes += skip;
    size -= skip;
    if (newline == nullptr) return;
    past_first_newline_ = true;
    rest_ = BoundaryScan(kAutomaton.start);
    rest_from_ = offset_;
  }
  // A piece at a time, so that the scan stops soon after the statement end.
  constexpr std::size_t kPiece = 512;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(kPiece, size - at);
    rest_.feed(bytes + at, n);
    at += n;
    const BoundaryScan::Outcome o = rest_.outcome(kAutomaton.start);
    if (o.has_boundary) {
      found_ = true;
      boundary_ = rest_from_ + o.boundary;
      return;
    }
  }
  offset_ += size;
}

bool StatementStartSearch::search(const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t kRuns = kAutomaton.states;
  std::size_t expected = 0;  // just after the last byte stepped
  // The bytes that are not plain are stepped one by one, a run of plain
  // bytes before one as a single plain byte (kSteps).
  auto step = [&](std::size_t j) {
    const std::size_t after_plain = j != expected ? 1 : 0;
    const std::size_t g = kAutomaton.group[bytes[j]];
    bool every = true;
    std::uint32_t literal = 0;
    for (std::size_t r = 0; r < kRuns; ++r) {
      const std::uint8_t e = kSteps[after_plain][g][state_[r]];
      state_[r] = e & kStateBits;
      literal |= (kLiteralStates >> state_[r] & 1U) << r;
      if ((in_first_literal_ >> r & 1U) == 0) every = every && (e & kEnds) != 0;
    }
    const std::uint32_t left_out = in_first_literal_;
    in_first_literal_ &= literal;
    if (past_first_newline_) {
      const std::uint8_t e = kSteps[after_plain][g][line_state_];
      line_state_ = e & kStateBits;
      if ((e & kEnds) != 0 && !line_found_) {
        line_found_ = true;
        line_boundary_ = offset_ + j + 1;
      }
    } else if (bytes[j] == '\n') {
      past_first_newline_ = true;
      line_state_ = kAutomaton.start;
    }
    expected = j + 1;
    if (!every) return false;
    found_ = true;
    sure_ = left_out == 0;
    boundary_ = offset_ + j + 1;
    return true;
  };
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    for (std::uint64_t mask = special_mask(bytes + i); mask != 0; mask &= mask - 1) {
      if (step(i + static_cast<std::size_t>(std::countr_zero(mask)))) return true;
    }
  }
  for (; i < size; ++i) {
    if (kAutomaton.group[bytes[i]] != kAutomaton.plain && step(i)) return true;
  }
  if (expected != size) {
    for (std::size_t r = 0; r < kRuns; ++r) state_[r] = kAutomaton.next[kAutomaton.plain][state_[r]];
    if (past_first_newline_) line_state_ = kAutomaton.next[kAutomaton.plain][line_state_];
  }
  return false;
}

void BoundaryScan::feed(const unsigned char* bytes, std::size_t size) { feed_any<true>(bytes, size); }

void BoundaryScan::feed_bytewise(const unsigned char* bytes, std::size_t size) {
  feed_any<false>(bytes, size);
}

}  // namespace zelk
