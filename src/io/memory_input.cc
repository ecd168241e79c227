/*
 * Copies each answer out of the held view and keeps no position between calls.
 */
#include "io/memory_input.h"

#include <algorithm>
#include <cstring>

namespace zelk {

InputSource::Result MemoryInput::read_at(std::uint64_t offset, char* destination, std::size_t size) {
  // Past the end is an empty answer, and the subtraction below cannot wrap.
  if (offset >= bytes_.size()) return {};
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
  std::memcpy(destination, bytes_.data() + offset, n);
  return {n, false};
}

}  // namespace zelk
