// The scans of an input's consecutive pieces, joined in order.
//
// A BoundaryScan (statement_boundaries.h) runs a piece of input from every
// state it may start in, since the piece alone cannot tell which. Taken in
// order, each piece learns its real state and line number from the end of
// the one before it; that chaining is a few steps a piece, and it is what
// turns the pieces' scans into the input's statement boundaries and the
// line numbers there.
#ifndef ZELK_SCANNER_BOUNDARY_CHAIN_H_
#define ZELK_SCANNER_BOUNDARY_CHAIN_H_

#include <cstdint>
#include <optional>

#include "scanner/statement_boundaries.h"

namespace zelk {

// A statement boundary of the input: the offset just after the newline of
// a NEWLINE token, and the number of the line that begins there.
struct StatementBoundary {
  std::uint64_t offset = 0;
  std::uint32_t line = 0;  // wraps as the scanner's line counter does

  friend bool operator==(const StatementBoundary&, const StatementBoundary&) = default;
};

// Where a run of its own resumes the translation at a boundary, and the
// line number it starts with.
struct ResumePoint {
  std::uint64_t offset = 0;
  std::int32_t line = 0;

  friend bool operator==(const ResumePoint&, const ResumePoint&) = default;
};

// A run that resumes at a boundary starts one byte and one line early, at
// the newline that ends the statement before it: a fresh parser reads that
// newline as an empty line, which prints nothing, counts the line, and
// leaves its stack as one run over the whole input leaves it after a
// statement, with a statement's entry below the next one. Started at the
// boundary itself, the first statement would have one stack entry more of
// room than it has in one run, and a statement nested to the limit would
// be translated where one run reports a stack overflow.
constexpr ResumePoint resume_point(const StatementBoundary& boundary) {
  return {boundary.offset - 1, static_cast<std::int32_t>(boundary.line - 1U)};
}

// Joins the scans of consecutive pieces of an input, in order, from its
// first byte or from a resume point; the pieces may be of any sizes.
class BoundaryChain {
 public:
  // From the input's first byte, numbered `first_line`.
  explicit BoundaryChain(std::int32_t first_line) : BoundaryChain(ResumePoint{0, first_line}) {}
  // From a resume point: its newline, read from the automaton's start
  // state, ends a statement as it does in the whole input, so that the
  // chain agrees from there on with one from the input's first byte.
  explicit BoundaryChain(const ResumePoint& from)
      : offset_(from.offset), line_(static_cast<std::uint32_t>(from.line)) {}

  // Where the next piece begins, the state the scanner is really in there
  // and the line number there: the entry of the next piece, the end of
  // the pieces added so far.
  std::uint64_t offset() const { return offset_; }
  std::uint8_t state() const { return state_; }
  std::uint32_t line() const { return line_; }

  // Whether the scan of the next piece can be added: it must have run from
  // state(). A scan from every state always can; one from a guessed state
  // cannot when the guess was wrong, and the piece is then scanned again
  // from state().
  bool takes(const BoundaryScan& piece) const { return piece.covers(state_); }

  // Adds the scan of the piece that begins at offset(), which takes()
  // must accept. Returns the piece's first statement boundary, if it holds
  // one.
  std::optional<StatementBoundary> add(const BoundaryScan& piece);

 private:
  std::uint64_t offset_ = 0;
  std::uint8_t state_ = boundary::kAutomaton.start;
  std::uint32_t line_;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_BOUNDARY_CHAIN_H_
