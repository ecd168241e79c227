#include "engine/block_source.h"

#include <algorithm>

namespace zelk {

InputSource::Result BlockSource::read(char* destination, std::size_t room) {
  if (failed_) return {0, true};
  if (ended_) return {};
  // The whole read goes straight to the destination, without a copy.
  const std::size_t size =
      first_end_ > next_ ? static_cast<std::size_t>(std::min<std::uint64_t>(room, first_end_ - next_)) : room;
  Result r = input_.read_at(next_, destination, size);
  if (r.failed) {
    failed_ = true;
    return r;
  }
  next_ += r.got;
  read_end_ = next_;
  ended_ = r.got < size;
  return r;
}

}  // namespace zelk
