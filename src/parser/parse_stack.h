// The parser's stacks of states and values, with their growth and limit.
#ifndef ZELK_PARSER_PARSE_STACK_H_
#define ZELK_PARSER_PARSE_STACK_H_

#include <cstddef>
#include <cstdint>

#include "scanner/scanner.h"

namespace zelk {

// Two stacks in lockstep: a state and a value per entry. Entry 0, the
// bottom, holds the start state. The parser pushes an entry for every token
// shifted and every rule reduced, so the number of entries is one more than
// the symbols it holds unreduced: the limit bounds what one statement holds
// open at once (nesting, prefix operators, right-grouping chains), never
// the length of the input.
class ParseStack {
 public:
  static constexpr std::int32_t kInitialCapacity = 200;
  static constexpr std::int32_t kMaxCapacity = 10000;

  ParseStack() = default;
  ~ParseStack();
  ParseStack(const ParseStack&) = delete;
  ParseStack& operator=(const ParseStack&) = delete;

  // Creates the stacks (capacity 200) or doubles them, cut at 10000; keeps
  // the entries and the top. False, with nothing changed, at the limit or
  // when memory runs out; out_of_memory() then tells the two apart.
  bool grow();
  bool out_of_memory() const { return out_of_memory_; }

  // Empties the stacks down to the bottom entry, which holds state 0.
  void reset() {
    top_ = 0;
    states_[0] = 0;
  }

  // Pushes an entry; false, with nothing pushed, when the stacks are full
  // and cannot grow. The test comes before the push, so the push that would
  // make the 10,001st entry is the one that fails.
  bool push(int state, TokenValue value) {
    if (top_ == capacity_ - 1 && !grow()) [[unlikely]]
      return false;
    ++top_;
    states_[top_] = static_cast<std::int16_t>(state);
    values_[top_] = value;
    return true;
  }

  void pop(int n) { top_ -= n; }
  int state() const { return states_[top_]; }
  // The value `depth` entries below the top (0: the top).
  const TokenValue& value(int depth) const { return values_[top_ - depth]; }

  std::int32_t capacity() const { return capacity_; }
  // The top entry's index: 0 when only the bottom entry is there.
  std::int32_t top() const { return top_; }

 private:
  std::int16_t* states_ = nullptr;
  TokenValue* values_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t top_ = 0;
  bool out_of_memory_ = false;
};

}  // namespace zelk

#endif  // ZELK_PARSER_PARSE_STACK_H_
