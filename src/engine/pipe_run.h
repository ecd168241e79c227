// A translation of standard input from a pipe or a FIFO on several threads,
// with the bytes of one sequential run, and exact about the pipe: after a
// stop, the bytes left in it are those that one thread's reader
// (StreamBlockSource, its reads as ReadRule says), counted from where the
// run began, leaves.
//
// The pipe is widened (up to /proc/sys/fs/pipe-max-size) and its bytes are
// looked at without being taken: a thread of its own, the bringer, copies
// them with tee(2) into a private pipe as they come, and from there into a
// ring in memory. The parallel run translates them as they come
// (StreamRun), a chunk once all its bytes are there; a region's reads past
// them wait. Bytes are taken from the pipe (spliced to /dev/null) only
// after each region written: up to the end of the last block it read,
// which a sequential reader would have read by then. When a region cannot
// be translated, or the bringer gives up (a producer slower than one
// thread; a literal longer than the pipe; a reader of the output that
// takes nothing for long), the rest is translated alone from the first
// region not written, reading the pipe in blocks.
#ifndef ZELK_ENGINE_PIPE_RUN_H_
#define ZELK_ENGINE_PIPE_RUN_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/translation_run.h"
#include "io/output_sink.h"

namespace zelk {

// Translates the pipe or FIFO `fd` on `threads` threads (at least two), as
// run_translation over a StreamBlockSource would. Nothing when the pipe
// cannot be used so (not a pipe, one that does not block or cannot be
// widened to 256 KiB, tee refused, the descriptors, the memory or the
// threads it needs not to be had): then nothing has been read, and all
// that it took is given back.
// `chunk_size` (bytes) cuts the input into chunks of that size; 0 chooses
// (pipe_chunk_size).
std::optional<TranslationResult> run_pipe(int fd, OutputSink& output, OutputSink& diagnostics,
                                          std::int32_t first_line, unsigned threads,
                                          std::size_t chunk_size = 0);

}  // namespace zelk

#endif  // ZELK_ENGINE_PIPE_RUN_H_
