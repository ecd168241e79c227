#include "io/stdio_source.h"

#include <unistd.h>

#include <cerrno>

namespace zelk {

StdioSource::StdioSource(std::FILE* stream) : stream_(stream), interactive_(isatty(fileno(stream)) > 0) {}

namespace {

// Whether the stream's error is a read interrupted by a signal (of a host
// that installed a handler without SA_RESTART): then the error is cleared,
// also after a read that delivered bytes before the interruption, lest the
// flag stay and turn the end of the input later into a failure. errno is
// set to 0 before each read, so that a stale EINTR is not taken for the
// stream's.
bool interrupted(std::FILE* stream) {
  if (std::ferror(stream) == 0 || errno != EINTR) return false;
  std::clearerr(stream);
  return true;
}

}  // namespace

InputSource::Result StdioSource::read(char* destination, std::size_t room) {
  Result r;
  if (interactive_) {
    // A line at a time: the newline ends the read, so nothing of the next
    // line is asked for before the tokens of this one are out.
    while (r.got < room) {
      errno = 0;
      int c = std::getc(stream_);
      if (c == EOF) {
        if (interrupted(stream_)) continue;
        r.failed = std::ferror(stream_) != 0;
        break;
      }
      destination[r.got++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    return r;
  }
  for (;;) {
    errno = 0;
    r.got = std::fread(destination, 1, room, stream_);
    if (!interrupted(stream_) || r.got != 0) break;
  }
  // A short read that delivered bytes is kept; the failure, if it was one,
  // shows again at the next read, and an interruption is cleared by it.
  r.failed = r.got == 0 && std::ferror(stream_) != 0;
  return r;
}

}  // namespace zelk
