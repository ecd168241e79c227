// The scanner's input buffer: the bytes of one input source, read ahead of
// the matcher, with the bytes of the match in progress kept side by side
// however long it grows.
#ifndef ZELK_SCANNER_INPUT_BUFFER_H_
#define ZELK_SCANNER_INPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>

#include "io/input_source.h"
#include "scanner/read_rule.h"

namespace zelk {

// The fatal conditions of the scanner. The run ends with the message on
// standard error and exit status 2; output already produced is kept.
struct ScannerFatal {
  const char* message;
};

inline constexpr const char* kCreateBufferFailed = "out of dynamic memory in yy_create_buffer()";
inline constexpr const char* kBufferOverflow = "fatal error - scanner input buffer overflow";
inline constexpr const char* kInputFailed = "input in flex scanner failed";
inline constexpr const char* kEndOfBufferMissed = "fatal flex scanner internal error--end of buffer missed";
inline constexpr const char* kNoActionFound = "fatal flex scanner internal error--no action found";

// Layout of the storage:
//
//   [0, count)           buffered input; the match in progress starts at
//                        the scanner's token start and runs to its position
//   count, count + 1     two end marks, both 0
//   ... capacity + 2     the rest of the usable room, then kSlack more
//                        bytes, so that the matcher may read a few bytes
//                        past the end marks in one load; what it reads
//                        there never decides anything, as no match goes
//                        past the first end mark
//
// Every byte of value 0 stops the matcher's inner loop, so the loop needs no
// bounds test; the matcher then asks whether the 0 is the end mark at
// count (time to refill) or an ordinary input byte.
class InputBuffer {
 public:
  static constexpr std::size_t kInitialCapacity = ReadRule::kInitialCapacity;
  static constexpr std::size_t kMaxRead = ReadRule::kMaxRead;
  // The matcher steps eight bytes at a time, and the statement fast path
  // loads sixteen (to copy a name, and to measure the runs of a name's,
  // a number's and a literal's bytes, which end at the first end mark at
  // the latest), so that both may read past the end marks.
  static constexpr std::size_t kSlack = 16;

  // `rule`: where the reads stand, for a buffer that begins at a point of
  // a larger input that a reader has read up to before. Throws
  // ScannerFatal{kCreateBufferFailed} when the storage cannot be had.
  explicit InputBuffer(InputSource& source, ReadRule rule = {});
  ~InputBuffer();
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  const unsigned char* data() const { return storage_; }
  std::size_t count() const { return count_; }
  std::size_t capacity() const { return capacity_; }
  // The rule's state after the reads so far.
  const ReadRule& rule() const { return rule_; }

  // Moves the bytes from `keep_from` to count to the front of the storage
  // (unless they are there already, so that a long match is moved once, not
  // at every refill), and reads after them as many bytes as the read rule
  // gives for `kept` kept bytes (the match's bytes as the rule counts them:
  // see ReadRule), growing the storage to hold them. Returns the number of bytes
  // read: 0 once the source has reported the end of the input, after which
  // it is never read again, or when it has no bytes for now (at_end() then
  // stays false and the next refill asks it again). Throws ScannerFatal{kBufferOverflow} when the
  // storage cannot grow and ScannerFatal{kInputFailed} when a read fails.
  std::size_t refill(std::size_t keep_from, std::size_t kept);

  // How many bytes of the input lie before data()[0]: the offset of a
  // buffered byte in the input is offset() plus its index.
  std::uint64_t offset() const { return offset_; }

  // The offset just past the last newline byte among those refill() has
  // dropped from the front, 0 when none had one: where the physical line
  // begins that holds the buffer's first byte, unless a buffered byte
  // before the one asked about is a newline itself.
  std::uint64_t dropped_line_start() const { return dropped_line_start_; }

  // True once the input has ended: the source reported its end, or
  // end_input_at() cut it.
  bool at_end() const { return at_end_; }
  const InputSource& source() const { return source_; }

  // Makes `count` the end of the input: the bytes after it are dropped and
  // the source is not read again.
  void end_input_at(std::size_t count);

 private:
  void grow();

  InputSource& source_;
  ReadRule rule_;
  unsigned char* storage_ = nullptr;  // capacity_ + 2 + kSlack bytes
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t dropped_line_start_ = 0;
  bool at_end_ = false;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_INPUT_BUFFER_H_
