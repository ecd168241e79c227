// A regular file read at offsets.
#ifndef ZELK_IO_FILE_INPUT_H_
#define ZELK_IO_FILE_INPUT_H_

#include <cstddef>
#include <cstdint>

#include "io/random_access_input.h"

namespace zelk {

// A regular file from its offset `origin` on, read with pread(2), which
// leaves the descriptor's offset alone; offsets are counted from `origin`.
class FileInput final : public RandomAccessInput {
 public:
  FileInput(int fd, std::uint64_t origin, std::uint64_t size) : fd_(fd), origin_(origin), size_(size) {}
  std::uint64_t size() const override { return size_; }
  InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override;

 private:
  int fd_;
  std::uint64_t origin_;
  std::uint64_t size_;
};

}  // namespace zelk

#endif  // ZELK_IO_FILE_INPUT_H_
