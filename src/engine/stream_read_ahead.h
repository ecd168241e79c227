// Whether a stdio stream holds bytes of its input that it has read from its
// file descriptor, or been given back with ungetc, and not yet handed out.
#ifndef ZELK_ENGINE_STREAM_READ_AHEAD_H_
#define ZELK_ENGINE_STREAM_READ_AHEAD_H_

#include <cstdio>

namespace zelk {

// True when `in` may hold bytes that a read through it would return before
// those at the descriptor's offset: bytes read ahead into its buffer, or
// pushed back by ungetc. A stream that holds none can be read at offsets
// from ftello on; one that does must be read through (ftello and the
// descriptor's offset can agree while it holds a pushed-back byte: glibc
// keeps those in a side buffer and counts them off the offset, down to 0 at
// most). No standard call tells, so glibc's stream is looked into, as
// gnulib's freadahead does; with another C library a stream is taken to
// hold bytes, and is read through.
inline bool stream_holds_read_ahead(std::FILE* in) {
#if defined(__GLIBC__)
  // _IO_IN_BACKUP (0x100): reading from the ungetc side buffer, with the
  // main buffer's bytes put aside behind it.
  return in->_IO_read_ptr < in->_IO_read_end || (in->_flags & 0x100) != 0;
#else
  (void)in;
  return true;
#endif
}

}  // namespace zelk

#endif  // ZELK_ENGINE_STREAM_READ_AHEAD_H_
