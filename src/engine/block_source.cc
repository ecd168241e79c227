/*
 * Serves the scanner's reads from an input at a running offset, in three layers. The outer read
 * settles an owed newline and notes progress, the middle one sizes each read and latches failure
 * or end, and the inner one joins held bytes with input bytes. Only the middle layer moves the
 * offset.
 */
#include "engine/block_source.h"

#include <algorithm>
#include <cstring>

namespace zelk {

InputSource::Result BlockSource::read(char* destination, std::size_t room) {
  const std::uint64_t produced = marks_ != nullptr ? out_->produced() : 0;
  const std::uint64_t before = read_end_;
  Result r = read_blocks(destination, room);
  // The first read clears the debt whatever it gave; the newline stands in only for an empty read
  // that did not fail.
  if (newline_due_) {
    newline_due_ = false;
    if (r.got == 0 && !r.failed && room != 0) {
      destination[0] = '\n';
      r = {1, false};
    }
  }
  if (marks_ != nullptr && read_end_ != before) marks_->push_back({produced, read_end_});
  return r;
}

InputSource::Result BlockSource::read_blocks(char* destination, std::size_t room) {
  if (failed_) return {0, true};
  if (ended_) return {};
  // The whole read goes straight to the destination, without a copy.
  const std::size_t size =
      first_end_ > next_ ? static_cast<std::size_t>(std::min<std::uint64_t>(room, first_end_ - next_)) : room;
  Result r = bytes_at(next_, destination, size);
  if (r.failed) {
    failed_ = true;
    return r;
  }
  next_ += r.got;
  read_end_ = next_;
  // Compared with the trimmed size, not the room: with 10 bytes left before first_end_ and room
  // for 4096, getting 10 is no end.
  ended_ = r.got < size;
  return r;
}

InputSource::Result BlockSource::bytes_at(std::uint64_t offset, char* destination, std::size_t size) {
  if (held_size_ == 0) return input_.read_at(offset, destination, size);
  std::size_t got = 0;
  while (got < size) {
    const std::uint64_t at = offset + got;
    // Asking for 100 bytes from 99 with 50 held from 100 takes 1 from the input, 50 held, then 49
    // from the input.
    if (at >= held_from_ && at - held_from_ < held_size_) {
      const auto from = static_cast<std::size_t>(at - held_from_);
      const std::size_t n = std::min(size - got, held_size_ - from);
      std::memcpy(destination + got, held_ + from, n);
      got += n;
      continue;
    }
    // Before the held bytes, up to them; after them, the rest.
    const std::size_t want =
        at < held_from_ ? static_cast<std::size_t>(std::min<std::uint64_t>(size - got, held_from_ - at))
                        : size - got;
    Result r = input_.read_at(at, destination + got, want);
    // With nothing copied yet, a short or failed result is returned whole, so its flags reach the
    // caller.
    if (got == 0) {
      if (r.got == want && !r.failed && !r.later) {
        got = want;
        continue;
      }
      return r;
    }
    // After some bytes, a short read: the next read meets what stopped
    // this one.
    got += r.failed ? 0 : r.got;
    if (r.failed || r.later || r.got < want) break;
  }
  return {got, false};
}

}  // namespace zelk
