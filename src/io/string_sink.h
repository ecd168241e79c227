// Output appended to a string.
#ifndef ZELK_IO_STRING_SINK_H_
#define ZELK_IO_STRING_SINK_H_

#include <cstddef>
#include <string>

#include "io/output_sink.h"

namespace zelk {

class StringSink final : public OutputSink {
 public:
  int write(const char* data, std::size_t size) override {
    text.append(data, size);
    return 0;
  }
  std::string text;
};

}  // namespace zelk

#endif  // ZELK_IO_STRING_SINK_H_
