// Standard input that cannot be read at offsets (a pipe, a FIFO, a socket,
// a character device), read in the reader's own blocks straight from its
// descriptor.
#ifndef ZELK_ENGINE_STREAM_BLOCKS_H_
#define ZELK_ENGINE_STREAM_BLOCKS_H_

#include <cstddef>
#include <cstdint>

#include "scanner/input_buffer.h"

namespace zelk {

// Reads `fd` from where it stands, each read as large as the scanner asks
// (ReadRule) and waiting until all its bytes are there or the input ends,
// with read(2) and no buffer of the C library between: a stdio stream that
// comes back short from one read reads on into its own buffer, and so takes
// more from the pipe than was asked. So after a stop the bytes left unread
// are exactly those that the reader the rule describes, counted from where
// this one began, leaves: the reads end at read_end(), or at the end of the
// input.
class StreamBlockSource final : public InputSource {
 public:
  static constexpr std::size_t kBlock = InputBuffer::kMaxRead;

  // For a reader that begins inside a read of that reader: `first` (at
  // most kBlock) bytes are the rest of that read from where the pipe
  // stands, and the first `skip` (fewer) of them are read but not handed
  // out.
  explicit StreamBlockSource(int fd, std::size_t skip = 0, std::size_t first = 0)
      : fd_(fd), skip_(skip), first_(first) {}
  Result read(char* destination, std::size_t room) override;
  std::uint64_t read_end() const { return read_end_; }

 private:
  // `size` bytes into `to`, or what there is before the end or a failure.
  std::size_t read_block(char* to, std::size_t size);

  int fd_;
  std::size_t skip_;
  std::size_t first_;
  std::uint64_t read_end_ = 0;
  std::size_t held_ = 0;  // bytes of block_ not yet handed out, at its end
  bool ended_ = false;    // a read came back short: the input has ended
  bool failed_ = false;   // a read failed; reported once the bytes before it are out
  char block_[kBlock];
};

}  // namespace zelk

#endif  // ZELK_ENGINE_STREAM_BLOCKS_H_
