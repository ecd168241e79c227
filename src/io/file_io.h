// Reading and writing a file descriptor, made again after a signal.
//
// A read or write interrupted by a signal (of a host with a handler
// installed without SA_RESTART) is no failure: it is made again, as is the
// rest of one that moved fewer bytes than asked. Every read at an offset,
// every read(2) of a stream and every write to a descriptor goes through
// here.
#ifndef ZELK_IO_FILE_IO_H_
#define ZELK_IO_FILE_IO_H_

#include <cstddef>
#include <cstdint>

namespace zelk {

struct FileRead {
  std::size_t got = 0;  // the bytes read
  int error = 0;        // 0, or the errno of the read that failed after them
};

// Reads `size` bytes of `fd` at `offset` with pread(2): fewer only at the
// end of the file, or when a read fails.
FileRead read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// Reads `size` bytes from where `fd` stands with read(2), waiting for them
// on a pipe: fewer only at its end, or when a read fails.
FileRead read_full(int fd, void* buffer, std::size_t size);

// One read(2) of at most `size` bytes from where `fd` stands; 0 bytes only
// at its end or after an error.
FileRead read_some(int fd, void* buffer, std::size_t size);

// Writes the `size` bytes with write(2); returns 0, or the errno of the
// write that failed.
int write_all(int fd, const void* bytes, std::size_t size);

}  // namespace zelk

#endif  // ZELK_IO_FILE_IO_H_
