#include "engine/block_source.h"

#include <algorithm>
#include <cstring>

#include "scanner/file_io.h"

namespace zelk {

InputSource::Result FileInput::read_at(std::uint64_t offset, char* destination, std::size_t size) {
  // An error after some bytes is a short read: the next read meets it.
  const FileRead r = zelk::read_at(fd_, destination, size, origin_ + offset);
  return {r.got, r.error != 0 && r.got == 0};
}

InputSource::Result MemoryInput::read_at(std::uint64_t offset, char* destination, std::size_t size) {
  if (offset >= bytes_.size()) return {};
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
  std::memcpy(destination, bytes_.data() + offset, n);
  return {n, false};
}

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
