/*
 * Reads and writes blocks on a descriptor, repeating calls that a signal interrupts. Reads return
 * the byte count beside an errno; from read_at and read_full, a short count with error 0 means end
 * of file.
 */
#include "io/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace zelk {

FileRead read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  FileRead r;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (r.got < size) {
    // Buffer and offset advance together: after 3 of 10 bytes at 100, the next call asks for 7 at
    // 103.
    ssize_t n = ::pread(fd, bytes + r.got, size - r.got, static_cast<off_t>(offset + r.got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r.error = errno;
    if (n <= 0) break;
    r.got += static_cast<std::size_t>(n);
  }
  return r;
}

FileRead read_full(int fd, void* buffer, std::size_t size) {
  FileRead r;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (r.got < size) {
    const FileRead some = read_some(fd, bytes + r.got, size - r.got);
    r.got += some.got;
    r.error = some.error;
    // Zero bytes means the end or a failure, which r.error tells apart; bytes already got stay
    // counted.
    if (some.got == 0) break;
  }
  return r;
}

FileRead read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

int write_all(int fd, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd, next, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The caller isn't told how many bytes went out before the failure.
      return errno;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace zelk
