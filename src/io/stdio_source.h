// Input read from a standard I/O stream.
#ifndef ZELK_IO_STDIO_SOURCE_H_
#define ZELK_IO_STDIO_SOURCE_H_

#include <cstddef>
#include <cstdio>

#include "io/input_source.h"

namespace zelk {

// A standard I/O stream. From a terminal it reads a line at a time, byte by
// byte up to and including the newline, so that a typed line is translated
// before the next one is typed; otherwise it reads blocks with fread. The
// choice is made once, when the source is made.
class StdioSource final : public InputSource {
 public:
  explicit StdioSource(std::FILE* stream);
  Result read(char* destination, std::size_t room) override;
  bool interactive() const override { return interactive_; }
  bool may_wait() const override { return interactive_ && std::feof(stream_) == 0; }

 private:
  std::FILE* stream_;
  bool interactive_;
};

}  // namespace zelk

#endif  // ZELK_IO_STDIO_SOURCE_H_
