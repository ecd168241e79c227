// The interface of inputs that can be read at any offset.
#ifndef ZELK_IO_RANDOM_ACCESS_INPUT_H_
#define ZELK_IO_RANDOM_ACCESS_INPUT_H_

#include <cstddef>
#include <cstdint>

#include "io/input_source.h"

namespace zelk {

// Bytes that can be read at any offset: a regular file, or bytes in memory.
class RandomAccessInput {
 public:
  virtual ~RandomAccessInput() = default;
  // The input's length when the run began.
  virtual std::uint64_t size() const = 0;
  // Up to `size` bytes from `offset`; fewer only at the end of the input or
  // before a failure, which the next read then reports.
  virtual InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) = 0;
  // An input whose bytes come while it is read may make a read wait for
  // them; after this, such reads fail at once.
  virtual void stop_waiting() {}
};

}  // namespace zelk

#endif  // ZELK_IO_RANDOM_ACCESS_INPUT_H_
