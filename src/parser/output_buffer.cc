#include "parser/output_buffer.h"

#include <algorithm>
#include <cerrno>

#include "scanner/file_io.h"

namespace zelk {

int FdSink::write(const char* data, std::size_t size) { return write_all(fd_, data, size); }

int FileSink::write(const char* data, std::size_t size) {
  // A write interrupted by a signal (of a host with a handler installed
  // without SA_RESTART) is not a failure: it is made again. stdio cannot be
  // trusted with that (after an interrupted fwrite it is not known how much
  // went out), so the bytes go to the stream's descriptor with write(2),
  // after what the stream itself holds. A stream without a descriptor is
  // written through stdio.
  for (;;) {
    errno = 0;
    if (std::fflush(stream_) == 0) break;
    if (errno != EINTR) return errno != 0 ? errno : EIO;
    std::clearerr(stream_);
  }
  if (int fd = fileno(stream_); fd >= 0) return FdSink(fd).write(data, size);
  errno = 0;
  if (std::fwrite(data, 1, size, stream_) != size || std::fflush(stream_) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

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
    const std::size_t capacity = std::max(size_ + room, 2 * capacity_);
    Storage data(new char[capacity], Free{false});
    if (size_ + kept != 0) std::memcpy(data.get(), data_.get(), size_ + kept);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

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
