#include "engine/stream_blocks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelk {

std::size_t StreamBlockSource::read_block(char* to) {
  std::size_t got = 0;
  while (got < kBlock) {
    ssize_t n = ::read(fd_, to + got, kBlock - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed_ = true;
      break;
    }
    if (n == 0) {
      ended_ = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  read_end_ += got;
  return got;
}

InputSource::Result StreamBlockSource::read(char* destination, std::size_t room) {
  if (skip_ != 0 && held_ == 0 && !failed_ && !ended_) {
    held_ = read_block(block_);
    std::memmove(block_ + (kBlock - held_), block_, held_);
    std::size_t dropped = std::min(skip_, held_);
    held_ -= dropped;
    skip_ = 0;
  }
  if (held_ == 0) {
    if (failed_) return {0, true};
    if (ended_) return {};
    if (room >= kBlock) {
      std::size_t got = read_block(destination);
      return {got, got == 0 && failed_};
    }
    held_ = read_block(block_);
    if (held_ == 0) return {0, failed_};
    // The block is kept at the end of block_, handed out from its front.
    std::memmove(block_ + (kBlock - held_), block_, held_);
  }
  std::size_t n = std::min(room, held_);
  std::memcpy(destination, block_ + (kBlock - held_), n);
  held_ -= n;
  return {n, false};
}

}  // namespace zelk
