// Standard input that cannot be read at offsets (a pipe, a FIFO, a socket,
// a character device), read in whole blocks straight from its descriptor.
#ifndef ZELK_ENGINE_STREAM_BLOCKS_H_
#define ZELK_ENGINE_STREAM_BLOCKS_H_

#include <cstddef>
#include <cstdint>

#include "scanner/input_buffer.h"

namespace zelk {

// Reads `fd` from where it stands in blocks of kBlock bytes, each read
// waiting until its kBlock bytes are there or the input ends, with read(2)
// and no buffer of the C library between: a stdio stream that comes back
// short from one read reads on into its own buffer, and so takes up to a
// buffer more than whole blocks from the pipe. So after a stop the bytes
// left unread are exactly those that a reader of whole blocks, counted from
// where this one began, leaves: the read ends at block_count() * kBlock
// bytes, or at the end of the input.
class StreamBlockSource final : public InputSource {
 public:
  static constexpr std::size_t kBlock = InputBuffer::kMaxRead;

  // `skip` (less than kBlock): bytes of the first block that are read but
  // not handed out, for a reader that begins inside a block.
  explicit StreamBlockSource(int fd, std::size_t skip = 0) : fd_(fd), skip_(skip) {}
  Result read(char* destination, std::size_t room) override;
  std::uint64_t read_end() const { return read_end_; }

 private:
  // One whole block into `to`, or what there is before the end or a failure.
  std::size_t read_block(char* to);

  int fd_;
  std::size_t skip_;
  std::uint64_t read_end_ = 0;
  std::size_t held_ = 0;  // bytes of block_ not yet handed out, at its end
  bool ended_ = false;    // a read returned 0: the input has ended
  bool failed_ = false;   // a read failed; reported once the bytes before it are out
  char block_[kBlock];
};

}  // namespace zelk

#endif  // ZELK_ENGINE_STREAM_BLOCKS_H_
