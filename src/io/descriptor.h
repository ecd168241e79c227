// A file descriptor that its owner closes.
#ifndef ZELK_IO_DESCRIPTOR_H_
#define ZELK_IO_DESCRIPTOR_H_

#include <unistd.h>

namespace zelk {

// Owns one descriptor, or none (-1), and closes it when it goes or is
// replaced. A failed close is not reported, so it suits a descriptor whose
// close loses nothing (a pipe's end, /dev/null); a file written to is
// closed, and the close checked, by its writer.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) (void)close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) (void)close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace zelk

#endif  // ZELK_IO_DESCRIPTOR_H_
