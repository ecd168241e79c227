// Memory mapped apart from the allocator's.
#ifndef ZELK_IO_MAPPED_MEMORY_H_
#define ZELK_IO_MAPPED_MEMORY_H_

#include <cstddef>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelk {

// Owns one anonymous mapping, or none. Its pages are the system's zeros
// until first written, taken one at a time as they are, and it is given
// back whole, with no other thread's page faults waiting on the
// allocator's maps and unmaps. Where there is no such mapping (a build
// for WebAssembly), map() fails and the caller does without.
class MappedMemory {
 public:
  MappedMemory() = default;
  ~MappedMemory() { unmap(); }
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;

  // Maps `size` bytes in place of any held; none for 0. `reserved` false:
  // no swap is set aside for them, for a mapping larger than what is
  // written of it. False, with nothing mapped, when they cannot be had.
  bool map(std::size_t size, bool reserved = true) {
    unmap();
    if (size == 0) return true;
#if defined(__linux__)
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | (reserved ? 0 : MAP_NORESERVE), -1, 0);
    if (at == MAP_FAILED) return false;
    data_ = static_cast<char*>(at);
    size_ = size;
    return true;
#else
    (void)reserved;
    return false;
#endif
  }
  void swap(MappedMemory& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Gives back the pages of bytes [from, to), which stay mapped: read
  // again, they are zeros.
  void give_back(std::size_t from, std::size_t to) const {
#if defined(__linux__)
    if (to > from) (void)madvise(data_ + from, to - from, MADV_DONTNEED);
#else
    (void)from;
    (void)to;
#endif
  }

 private:
  void unmap() {
#if defined(__linux__)
    if (data_ != nullptr) (void)munmap(data_, size_);
#endif
    data_ = nullptr;
    size_ = 0;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zelk

#endif  // ZELK_IO_MAPPED_MEMORY_H_
