/*
 * Manages the parse stack's two heap arrays, which share one capacity and so grow together.
 */
#include "parser/parse_stack.h"

#include <cstdlib>

namespace zelk {

ParseStack::~ParseStack() {
  std::free(states_);
  std::free(values_);
}

bool ParseStack::grow() {
  std::int32_t next = kInitialCapacity;
  if (capacity_ != 0) {
    if (capacity_ >= kMaxCapacity) return false;
    // Doubling from 200 reaches 6400, then 10000 rather than 12800.
    next = capacity_ * 2 < kMaxCapacity ? capacity_ * 2 : kMaxCapacity;
  }
  auto n = static_cast<std::size_t>(next);
  auto* states = static_cast<std::int16_t*>(std::realloc(states_, n * sizeof(std::int16_t)));
  if (states == nullptr) {
    out_of_memory_ = true;
    return false;
  }
  // Stored at once, as realloc may have freed the old block; should the values then fail, the
  // unchanged capacity_ still fits both arrays.
  states_ = states;
  auto* values = static_cast<TokenValue*>(std::realloc(values_, n * sizeof(TokenValue)));
  if (values == nullptr) {
    out_of_memory_ = true;
    return false;
  }
  values_ = values;
  capacity_ = next;
  return true;
}

}  // namespace zelk
