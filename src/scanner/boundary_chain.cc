#include "scanner/boundary_chain.h"

namespace zelk {

std::optional<StatementBoundary> BoundaryChain::add(const BoundaryScan& piece) {
  // A scan that did not run from state() would give another state's
  // outcome: every later state, line and boundary would be wrong.
  const BoundaryScan::Outcome o = piece.outcome(state_);
  std::optional<StatementBoundary> first;
  if (o.has_boundary) first = StatementBoundary{offset_ + o.boundary, line_ + o.lines_to_boundary};
  offset_ += piece.size();
  state_ = o.end_state;
  line_ += o.lines;
  return first;
}

}  // namespace zelk
