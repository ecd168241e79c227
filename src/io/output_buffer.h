// The one buffer through which all translation output passes.
#ifndef ZELK_IO_OUTPUT_BUFFER_H_
#define ZELK_IO_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/memory_sink.h"
#include "io/output_sink.h"

namespace zelk {

// Thrown when a write fails; the translation stops, as nothing more can
// reach the output.
struct WriteFailed {
  int error;
  // The bytes of output up to the end of the write that failed.
  std::uint64_t end = 0;
};

// Collects output pieces and hands them to the sink in blocks of exactly
// kSize bytes, so that where the blocks end depends only on how many bytes
// the output has: a run that is cut into pieces and put together again can
// write the same blocks. Nothing is written before a block is full, a line
// ends in line-buffered mode (for a terminal), or flush() is called.
//
// In line-buffered mode the buffer is written out through the last newline
// whenever a line ends or a text with a newline in it is appended, as a
// line-buffered standard output stream would.
class OutputBuffer {
 public:
  static constexpr std::size_t kSize = std::size_t{64} * 1024;
  // The most that reserve() may be asked for.
  static constexpr std::size_t kMaxReserve = 4096;

  OutputBuffer(OutputSink& sink, bool line_buffered);
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Room for at least `n` more bytes, n <= kMaxReserve, at the pointer
  // returned; the caller writes them and then calls advance() with their
  // end. Longer texts go through append(). The buffer holds less than one
  // block between calls and has kMaxReserve bytes beyond it, so there is
  // always room.
  char* reserve(std::size_t) { return cursor_; }
  void advance(char* to) {
    cursor_ = to;
    if (cursor_ >= block_end_) [[unlikely]]
      write_block();
  }

  // How far a writer at reserve() may go: room for longer pieces written
  // in one go, which then end with commit_lines().
  const char* room_end() const { return block_end_ + kMaxReserve; }
  // Takes what was written up to `to`, which ends a line: written at once
  // when line-buffered.
  void commit_lines(char* to) {
    advance(to);
    if (line_buffered_) drain();
  }

  void append(std::string_view s) {
    if (s.size() <= kMaxReserve && !line_buffered_) [[likely]] {
      std::memcpy(cursor_, s.data(), s.size());
      advance(cursor_ + s.size());
    } else {
      append_slowly(s);
    }
  }
  void put(char c) {
    *cursor_ = c;
    advance(cursor_ + 1);
  }

  // The end of a line of output: written at once when line-buffered.
  void end_line() {
    put('\n');
    if (line_buffered_) drain();
  }

  bool line_buffered() const { return line_buffered_; }

  // Writes everything buffered. Throws WriteFailed; after a failure nothing
  // more is written.
  void flush() { drain(); }

  // What is buffered and not yet written.
  std::string_view pending() const { return {begin_, static_cast<std::size_t>(cursor_ - begin_)}; }

  // The bytes of output so far, written or not.
  std::uint64_t produced() const { return written_ + static_cast<std::size_t>(cursor_ - begin_); }

 private:
  void write_block();
  void drain();
  void append_slowly(std::string_view s);
  void write_out(const char* data, std::size_t size);

  // The text of a MemorySink: begin_ is the end of its text, and a block
  // written, or a flush, lengthens the text.
  void commit(std::size_t size, std::size_t kept);

  OutputSink& sink_;
  MemorySink* memory_;  // sink_, when it is memory
  bool line_buffered_;
  bool failed_ = false;
  std::uint64_t written_ = 0;  // handed to the sink, or dropped after a failure
  char* begin_;
  char* cursor_;
  char* block_end_;  // begin_ + kSize; the storage runs kMaxReserve further
};

}  // namespace zelk

#endif  // ZELK_IO_OUTPUT_BUFFER_H_
