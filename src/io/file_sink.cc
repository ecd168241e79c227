#include "io/file_sink.h"

#include <cerrno>

#include "io/fd_sink.h"

namespace zelk {

int FileSink::write(const char* data, std::size_t size) {
  // A write interrupted by a signal (of a host with a handler installed
  // without SA_RESTART) is not a failure: it is made again. stdio cannot be
  // trusted with that (after an interrupted fwrite it is not known how much
  // went out), so the bytes go to the stream's descriptor with write(2),
  // after what the stream itself holds. A stream without a descriptor is
  // written through stdio.
  for (;;) {
    errno = 0;
    if (std::fflush(stream_) == 0) break;
    if (errno != EINTR) return errno != 0 ? errno : EIO;
    std::clearerr(stream_);
  }
  if (int fd = fileno(stream_); fd >= 0) return FdSink(fd).write(data, size);
  errno = 0;
  if (std::fwrite(data, 1, size, stream_) != size || std::fflush(stream_) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace zelk
