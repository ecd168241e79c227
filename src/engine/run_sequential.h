// One thread's translation of a random-access input: the path of an input
// too small for several threads, of output to a terminal, and of the
// parallel run when its threads or memory cannot be had.
#ifndef ZELK_ENGINE_RUN_SEQUENTIAL_H_
#define ZELK_ENGINE_RUN_SEQUENTIAL_H_

#include <cstdint>

#include "engine/translation_run.h"
#include "io/output_sink.h"
#include "io/random_access_input.h"

namespace zelk {

// run_translation over all of `input`, read from its start in a sequential
// reader's reads (BlockSource). `read_end` receives where that reader
// stopped reading: the end of its last read.
TranslationResult run_sequential(RandomAccessInput& input, OutputSink& output, bool line_buffered,
                                 OutputSink& diagnostics, std::int32_t first_line, std::uint64_t& read_end,
                                 const RunBounds& bounds = {});

}  // namespace zelk

#endif  // ZELK_ENGINE_RUN_SEQUENTIAL_H_
