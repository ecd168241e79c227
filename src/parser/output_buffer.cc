#include "parser/output_buffer.h"

#include <unistd.h>

#include <cerrno>

namespace zelk {

int FdSink::write(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int FileSink::write(const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, stream_) != size || std::fflush(stream_) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

OutputBuffer::OutputBuffer(OutputSink& sink, bool line_buffered)
    : sink_(sink), line_buffered_(line_buffered) {
  begin_ = cursor_ = new char[kSize];
  end_ = begin_ + kSize;
}

OutputBuffer::~OutputBuffer() { delete[] begin_; }

void OutputBuffer::drain() {
  std::size_t n = static_cast<std::size_t>(cursor_ - begin_);
  cursor_ = begin_;
  if (n == 0 || failed_) return;
  if (int error = sink_.write(begin_, n); error != 0) {
    failed_ = true;
    throw WriteFailed{error};
  }
}

void OutputBuffer::append_large(std::string_view s) {
  drain();
  if (failed_) return;
  if (int error = sink_.write(s.data(), s.size()); error != 0) {
    failed_ = true;
    throw WriteFailed{error};
  }
}

}  // namespace zelk
