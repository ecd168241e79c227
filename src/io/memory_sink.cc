/*
 * Grows one block of storage for text that comes through write() or straight from an OutputBuffer,
 * past_text() making the room for both.
 */
#include "io/memory_sink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/output_buffer.h"

namespace zelk {

int MemorySink::write(const char* data, std::size_t size) {
  std::memcpy(past_text(size, 0), data, size);
  size_ += size;
  return 0;
}

void MemorySink::reserve(std::size_t size) {
  if (writer_ == nullptr && size > size_) (void)past_text(size - size_, 0);
}

std::uint64_t MemorySink::produced() const {
  return writer_ != nullptr ? size_ + static_cast<std::uint64_t>(writer_->pending().size()) : size_;
}

char* MemorySink::past_text(std::size_t room, std::size_t kept) {
  if (capacity_ - size_ < room) {
    // At least doubles, so repeated appends copy little: 100 bytes, full, asked for 10 more become
    // 200.
    const std::size_t capacity = std::max(size_ + room, 2 * capacity_);
    Storage data(new char[capacity], Free{false});
    // The kept bytes lie past size_, not yet counted as text, so they move along.
    if (size_ + kept != 0) std::memcpy(data.get(), data_.get(), size_ + kept);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

}  // namespace zelk
