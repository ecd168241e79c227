#include "io/output_buffer.h"

#include <algorithm>

namespace zelk {

OutputBuffer::OutputBuffer(OutputSink& sink, bool line_buffered)
    : sink_(sink), memory_(line_buffered ? nullptr : sink.memory()), line_buffered_(line_buffered) {
  begin_ = cursor_ =
      memory_ != nullptr ? memory_->past_text(kSize + kMaxReserve, 0) : new char[kSize + kMaxReserve];
  block_end_ = begin_ + kSize;
  if (memory_ != nullptr) memory_->writer_ = this;
}

OutputBuffer::~OutputBuffer() {
  if (memory_ == nullptr) delete[] begin_;
  if (memory_ != nullptr && memory_->writer_ == this) memory_->writer_ = nullptr;
}

void OutputBuffer::commit(std::size_t size, std::size_t kept) {
  written_ += size;
  memory_->size_ += size;
  begin_ = memory_->past_text(kSize + kMaxReserve, kept);
  cursor_ = begin_ + kept;
  block_end_ = begin_ + kSize;
}

void OutputBuffer::write_out(const char* data, std::size_t size) {
  written_ += size;
  if (size == 0 || failed_) return;
  if (int error = sink_.write(data, size); error != 0) {
    failed_ = true;
    throw WriteFailed{error, written_};
  }
}

void OutputBuffer::write_block() {
  // What went past the block's end moves to the front; it is less than
  // kMaxReserve bytes. In memory it is there already.
  std::size_t over = static_cast<std::size_t>(cursor_ - block_end_);
  if (memory_ != nullptr) {
    commit(kSize, over);
    return;
  }
  cursor_ = begin_ + over;
  write_out(begin_, kSize);
  std::memmove(begin_, block_end_, over);
}

void OutputBuffer::drain() {
  std::size_t n = static_cast<std::size_t>(cursor_ - begin_);
  if (memory_ != nullptr) {
    commit(n, 0);
    return;
  }
  cursor_ = begin_;
  write_out(begin_, n);
}

void OutputBuffer::append_slowly(std::string_view s) {
  bool newline = line_buffered_ && std::memchr(s.data(), '\n', s.size()) != nullptr;
  while (!s.empty()) {
    if (cursor_ == begin_ && s.size() >= kSize && memory_ == nullptr) {
      // Whole blocks go straight from the text, each in a write of its
      // own: every write but the last is one block, so that a write that
      // fails is the same whoever put the output together.
      write_out(s.data(), kSize);
      s.remove_prefix(kSize);
      continue;
    }
    std::size_t n = std::min(s.size(), static_cast<std::size_t>(block_end_ - cursor_));
    std::memcpy(cursor_, s.data(), n);
    s.remove_prefix(n);
    advance(cursor_ + n);
  }
  if (newline) {
    // Through the last newline of everything buffered.
    for (char* p = cursor_; p != begin_; --p) {
      if (p[-1] != '\n') continue;
      std::size_t n = static_cast<std::size_t>(p - begin_);
      std::size_t rest = static_cast<std::size_t>(cursor_ - p);
      cursor_ = begin_ + rest;
      write_out(begin_, n);
      std::memmove(begin_, p, rest);
      break;
    }
  }
}

}  // namespace zelk
