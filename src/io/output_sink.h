// Where output goes once it leaves its buffer.
#ifndef ZELK_IO_OUTPUT_SINK_H_
#define ZELK_IO_OUTPUT_SINK_H_

#include <cstddef>

namespace zelk {

class MemorySink;

// Where full buffers go. write() returns 0, or the errno of a failed write.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual int write(const char* data, std::size_t size) = 0;
  // A sink that is memory, which a buffer writes into straight; nullptr.
  virtual MemorySink* memory() { return nullptr; }
};

}  // namespace zelk

#endif  // ZELK_IO_OUTPUT_SINK_H_
