// Bytes in memory read at offsets.
#ifndef ZELK_IO_MEMORY_INPUT_H_
#define ZELK_IO_MEMORY_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/random_access_input.h"

namespace zelk {

// Bytes in memory, read at any offset.
class MemoryInput final : public RandomAccessInput {
 public:
  explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override;

 private:
  std::string_view bytes_;
};

}  // namespace zelk

#endif  // ZELK_IO_MEMORY_INPUT_H_
