#include "scanner/boundary_chain.h"

#include "scanner/zelk_assert.h"

namespace zelk {

std::optional<StatementBoundary> BoundaryChain::add(const BoundaryScan& piece) {
  // A scan that did not run from state() would give another state's
  // outcome: every later state, line and boundary would be wrong.
  ZELK_ASSERT(takes(piece));
  const BoundaryScan::Outcome o = piece.outcome(state_);
  // The first statement end lies in the piece, and comes at most as many
  // lines in as the piece's end: the line numbers chained only grow
  // through a piece.
  ZELK_ASSERT(!o.has_boundary || (o.boundary <= piece.size() && o.lines_to_boundary <= o.lines));
  std::optional<StatementBoundary> first;
  if (o.has_boundary) first = StatementBoundary{offset_ + o.boundary, line_ + o.lines_to_boundary};
  offset_ += piece.size();
  state_ = o.end_state;
  line_ += o.lines;
  return first;
}

}  // namespace zelk
