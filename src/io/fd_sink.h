// Output to a file descriptor.
#ifndef ZELK_IO_FD_SINK_H_
#define ZELK_IO_FD_SINK_H_

#include <cstddef>

#include "io/output_sink.h"

namespace zelk {

// A file descriptor, written with write(2) until every byte is out.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  int write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace zelk

#endif  // ZELK_IO_FD_SINK_H_
