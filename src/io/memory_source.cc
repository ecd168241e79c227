/*
 * Hands out the view from its front, dropping what was copied, until an empty view answers 0.
 */
#include "io/memory_source.h"

#include <algorithm>
#include <cstring>

namespace zelk {

InputSource::Result MemorySource::read(char* destination, std::size_t room) {
  std::size_t n = std::min(room, bytes_.size());
  // With chunk 4, 10 bytes go out as 4, 4, 2.
  if (chunk_ != 0) n = std::min(n, chunk_);
  std::memcpy(destination, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return {n, false};
}

}  // namespace zelk
