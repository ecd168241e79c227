// Input held in memory.
#ifndef ZELK_IO_MEMORY_SOURCE_H_
#define ZELK_IO_MEMORY_SOURCE_H_

#include <cstddef>
#include <string_view>

#include "io/input_source.h"

namespace zelk {

// Bytes held in memory, handed out in reads of at most `chunk` bytes (0: as
// many as asked for), so that tests and fuzzers can cut one input many ways.
class MemorySource final : public InputSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t chunk = 0) : bytes_(bytes), chunk_(chunk) {}
  Result read(char* destination, std::size_t room) override;
  bool reads_ahead_unseen() const override { return true; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

}  // namespace zelk

#endif  // ZELK_IO_MEMORY_SOURCE_H_
