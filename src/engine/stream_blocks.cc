/*
 * Serves reads straight from the descriptor, after first draining any partial opening block
 * through block_.
 */
#include "engine/stream_blocks.h"

#include <algorithm>
#include <cstring>

#include "io/file_io.h"

namespace zelk {

std::size_t StreamBlockSource::read_block(char* to, std::size_t size) {
  const FileRead r = read_full(fd_, to, size);
  if (r.error != 0) {
    failed_ = true;
  } else if (r.got < size) {
    ended_ = true;
  }
  read_end_ += r.got;
  return r.got;
}

InputSource::Result StreamBlockSource::read(char* destination, std::size_t room) {
  if (first_ != 0 && !failed_ && !ended_) {
    held_ = read_block(block_, std::min(first_, kBlock));
    // Right-aligned, so held_ alone locates the next byte: 10 read and 3 skipped leave held_ at 7,
    // starting at kBlock - 7.
    std::memmove(block_ + (kBlock - held_), block_, held_);
    std::size_t dropped = std::min(skip_, held_);
    held_ -= dropped;
    first_ = 0;
  }
  if (held_ == 0) {
    if (failed_) return {0, true};
    if (ended_) return {};
    std::size_t got = read_block(destination, room);
    // Bytes that came before a failure go out first; the next call reports it.
    return {got, got == 0 && failed_};
  }
  // The rest of the first read, kept at the end of block_, handed out from
  // its front.
  std::size_t n = std::min(room, held_);
  std::memcpy(destination, block_ + (kBlock - held_), n);
  held_ -= n;
  return {n, false};
}

}  // namespace zelk
