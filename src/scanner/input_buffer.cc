#include "scanner/input_buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "scanner/zelk_assert.h"

namespace zelk {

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
