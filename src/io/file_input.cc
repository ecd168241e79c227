#include "io/file_input.h"

#include "io/file_io.h"

namespace zelk {

InputSource::Result FileInput::read_at(std::uint64_t offset, char* destination, std::size_t size) {
  // An error after some bytes is a short read: the next read meets it.
  const FileRead r = zelk::read_at(fd_, destination, size, origin_ + offset);
  return {r.got, r.error != 0 && r.got == 0};
}

}  // namespace zelk
