// The one buffer through which all translation output passes.
#ifndef ZELK_PARSER_OUTPUT_BUFFER_H_
#define ZELK_PARSER_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace zelk {

// Where full buffers go. write() returns 0, or the errno of a failed write.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual int write(const char* data, std::size_t size) = 0;
};

// A file descriptor, written with write(2) until every byte is out.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  int write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

// A standard I/O stream, written with fwrite and flushed at once, so that
// what the buffer has handed over is out when write() returns.
class FileSink final : public OutputSink {
 public:
  explicit FileSink(std::FILE* stream) : stream_(stream) {}
  int write(const char* data, std::size_t size) override;

 private:
  std::FILE* stream_;
};

class StringSink final : public OutputSink {
 public:
  int write(const char* data, std::size_t size) override {
    text.append(data, size);
    return 0;
  }
  std::string text;
};

// Thrown when a write fails; the translation stops, as nothing more can
// reach the output.
struct WriteFailed {
  int error;
};

// Collects output pieces and hands them to the sink a block at a time, or a
// line at a time when `line_buffered` (for a terminal). Nothing is written
// before the buffer is full, a line ends in line-buffered mode, or flush()
// is called.
class OutputBuffer {
 public:
  static constexpr std::size_t kSize = std::size_t{64} * 1024;

  OutputBuffer(OutputSink& sink, bool line_buffered);
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Room for at least `n` more bytes, n <= kSize, at the pointer returned;
  // the caller writes them and then calls advance() with their end. Longer
  // texts go through append().
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cursor_) < n) [[unlikely]]
      drain();
    return cursor_;
  }
  void advance(char* to) { cursor_ = to; }

  void append(std::string_view s) {
    if (s.size() <= kSize) {
      char* p = reserve(s.size());
      std::memcpy(p, s.data(), s.size());
      cursor_ = p + s.size();
    } else {
      append_large(s);
    }
  }
  void put(char c) {
    *reserve(1) = c;
    ++cursor_;
  }

  // The end of a line of output: written at once when line-buffered.
  void end_line() {
    put('\n');
    if (line_buffered_) drain();
  }

  // Writes everything buffered. Throws WriteFailed; after a failure nothing
  // more is written.
  void flush() { drain(); }

 private:
  void drain();
  void append_large(std::string_view s);

  OutputSink& sink_;
  bool line_buffered_;
  bool failed_ = false;
  char* begin_;
  char* cursor_;
  char* end_;
};

}  // namespace zelk

#endif  // ZELK_PARSER_OUTPUT_BUFFER_H_
