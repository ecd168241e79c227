// Output to a standard I/O stream.
#ifndef ZELK_IO_FILE_SINK_H_
#define ZELK_IO_FILE_SINK_H_

#include <cstddef>
#include <cstdio>

#include "io/output_sink.h"

namespace zelk {

// A standard I/O stream: what it holds is flushed, then the bytes go to its
// descriptor directly (through fwrite when it has none), so that what the
// buffer has handed over is out when write() returns.
class FileSink final : public OutputSink {
 public:
  explicit FileSink(std::FILE* stream) : stream_(stream) {}
  int write(const char* data, std::size_t size) override;

 private:
  std::FILE* stream_;
};

}  // namespace zelk

#endif  // ZELK_IO_FILE_SINK_H_
