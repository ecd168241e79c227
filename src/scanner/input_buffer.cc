#include "scanner/input_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "scanner/zelk_assert.h"

namespace zelk {

StdioSource::StdioSource(std::FILE* stream) : stream_(stream), interactive_(isatty(fileno(stream)) > 0) {}

namespace {

// Whether the stream's error is a read interrupted by a signal (of a host
// that installed a handler without SA_RESTART): then the error is cleared,
// also after a read that delivered bytes before the interruption, lest the
// flag stay and turn the end of the input later into a failure. errno is
// set to 0 before each read, so that a stale EINTR is not taken for the
// stream's.
bool interrupted(std::FILE* stream) {
  if (std::ferror(stream) == 0 || errno != EINTR) return false;
  std::clearerr(stream);
  return true;
}

}  // namespace

InputSource::Result StdioSource::read(char* destination, std::size_t room) {
  Result r;
  if (interactive_) {
    // A line at a time: the newline ends the read, so nothing of the next
    // line is asked for before the tokens of this one are out.
    while (r.got < room) {
      errno = 0;
      int c = std::getc(stream_);
      if (c == EOF) {
        if (interrupted(stream_)) continue;
        r.failed = std::ferror(stream_) != 0;
        break;
      }
      destination[r.got++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    return r;
  }
  for (;;) {
    errno = 0;
    r.got = std::fread(destination, 1, room, stream_);
    if (!interrupted(stream_) || r.got != 0) break;
  }
  // A short read that delivered bytes is kept; the failure, if it was one,
  // shows again at the next read, and an interruption is cleared by it.
  r.failed = r.got == 0 && std::ferror(stream_) != 0;
  return r;
}

InputSource::Result MemorySource::read(char* destination, std::size_t room) {
  std::size_t n = std::min(room, bytes_.size());
  if (chunk_ != 0) n = std::min(n, chunk_);
  std::memcpy(destination, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return {n, false};
}

InputBuffer::InputBuffer(InputSource& source, ReadRule rule) : source_(source), rule_(rule) {
  storage_ = static_cast<unsigned char*>(std::calloc(kInitialCapacity + 2 + kSlack, 1));
  if (storage_ == nullptr) throw ScannerFatal{kCreateBufferFailed};
  capacity_ = kInitialCapacity;
}

InputBuffer::~InputBuffer() { std::free(storage_); }

void InputBuffer::grow() {
  // Doubling keeps the number of reallocations logarithmic in the length of
  // the longest match; past 2^31 bytes the steps shrink to an eighth.
  std::size_t next =
      capacity_ * 2 <= static_cast<std::size_t>(INT_MAX) ? capacity_ * 2 : capacity_ + capacity_ / 8;
  auto* grown = static_cast<unsigned char*>(std::realloc(storage_, next + 2 + kSlack));
  if (grown == nullptr) throw ScannerFatal{kBufferOverflow};
  storage_ = grown;
  // The new bytes are read as slack before any input reaches them; give
  // them a value.
  std::memset(storage_ + capacity_ + 2, 0, next - capacity_ + kSlack);
  capacity_ = next;
}

std::size_t InputBuffer::refill(std::size_t keep_from, std::size_t kept) {
  if (keep_from > count_) throw ScannerFatal{kEndOfBufferMissed};
  std::size_t keep = count_ - keep_from;
  ZELK_ASSERT(kept <= keep);
  if (keep_from != 0) {
    // Mostly a few bytes back from the end of what is dropped, once a read;
    // each byte is dropped, and so looked at, once.
    for (std::size_t i = keep_from; i != 0; --i) {
      if (storage_[i - 1] == '\n') {
        dropped_line_start_ = offset_ + i;
        break;
      }
    }
    std::memmove(storage_, storage_ + keep_from, keep);
  }
  offset_ += keep_from;
  count_ = keep;
  std::size_t got = 0;
  if (!at_end_) {
    std::size_t room = rule_.next_read(kept);
    // The storage holds the match whole and the read after it. The rule
    // leaves a byte of its buffer free, which a literal's opening quote,
    // uncounted, may take, so the storage need be no larger than the
    // rule's buffer; it grows only as far as this run's matches need,
    // which for a run that begins after a long match may be less.
    while (capacity_ - keep < room) grow();
    InputSource::Result r = source_.read(reinterpret_cast<char*>(storage_ + keep), room);
    if (r.failed) {
      storage_[count_] = storage_[count_ + 1] = 0;
      throw ScannerFatal{kInputFailed};
    }
    got = r.got;
    at_end_ = got == 0 && !r.later;
  }
  count_ = keep + got;
  storage_[count_] = storage_[count_ + 1] = 0;
  // The end marks at count_ and count_ + 1, and the slack after them, lie
  // within the storage.
  ZELK_ASSERT(count_ <= capacity_);
  return got;
}

void InputBuffer::end_input_at(std::size_t count) {
  count_ = count;
  storage_[count_] = storage_[count_ + 1] = 0;
  at_end_ = true;
}

}  // namespace zelk
