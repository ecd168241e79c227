// A translation of standard input from a pipe or a FIFO on several threads,
// with the bytes of one sequential run, and exact about the pipe: after a
// stop, the bytes left in it are those that a reader of whole 8 KiB blocks
// (StreamBlockSource), counted from where the run began, leaves.
//
// The pipe is widened (up to /proc/sys/fs/pipe-max-size) and its bytes are
// looked at without being taken: tee(2) copies them into a private pipe,
// from which they are read into memory. The bytes held form a window of the
// input, translated by the parallel run (run_window) up to the first region
// that needs bytes past it. Only then are bytes taken from the pipe
// (spliced to /dev/null): up to the end of the last block that the last
// region written read, which a sequential reader would have read by then.
// The next window begins at the region not written. When a window gives no
// region at all (a literal longer than the pipe), or a region cannot be
// translated, the rest is translated alone, reading the pipe in blocks.
#ifndef ZELK_ENGINE_PIPE_RUN_H_
#define ZELK_ENGINE_PIPE_RUN_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/translation_run.h"
#include "parser/output_buffer.h"

namespace zelk {

// Translates the pipe or FIFO `fd` on `threads` threads (at least two), as
// run_translation over a StreamBlockSource would. Nothing when the pipe
// cannot be used so (not a pipe, one that does not block or cannot be
// widened to 256 KiB, tee refused): then nothing has been read.
// `chunk_size` (bytes) cuts the windows into chunks of that size; 0 chooses.
std::optional<TranslationResult> run_pipe(int fd, OutputSink& output, OutputSink& diagnostics,
                                          std::int32_t first_line, unsigned threads,
                                          std::size_t chunk_size = 0);

}  // namespace zelk

#endif  // ZELK_ENGINE_PIPE_RUN_H_
