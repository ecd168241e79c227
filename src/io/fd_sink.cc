/*
 * Passes a sink's bytes to write_all, returning 0 or its errno.
 */
#include "io/fd_sink.h"

#include "io/file_io.h"

namespace zelk {

int FdSink::write(const char* data, std::size_t size) { return write_all(fd_, data, size); }

}  // namespace zelk
