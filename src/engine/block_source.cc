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
  if (next_ >= block_start_ + block_size_) {
    if (ended_) return {};
    if (next_ % kBlock == 0 && room >= kBlock) {
      // A whole block asked for where one begins, as nearly every read is:
      // it goes straight to the destination, without a copy through
      // block_ (bench/run.sh, compare part).
      Result r = input_.read_at(next_, destination, kBlock);
      if (r.failed) {
        failed_ = true;
        return r;
      }
      block_start_ = next_;
      block_size_ = r.got;
      read_end_ = next_ + r.got;
      ended_ = r.got < kBlock;
      next_ = read_end_;
      return r;
    }
    block_start_ = next_ - next_ % kBlock;
    Result r = input_.read_at(block_start_, block_, kBlock);
    if (r.failed) {
      failed_ = true;
      return r;
    }
    block_size_ = r.got;
    read_end_ = block_start_ + r.got;
    ended_ = r.got < kBlock;
    if (next_ >= read_end_) return {};
  }
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, block_start_ + block_size_ - next_));
  std::memcpy(destination, block_ + (next_ - block_start_), n);
  next_ += n;
  return {n, false};
}

}  // namespace zelk
