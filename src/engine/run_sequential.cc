/*
 * Lets run_translation pull the input through a block source that lives only for this call.
 */
#include "engine/run_sequential.h"

#include "engine/block_source.h"

namespace zelk {

TranslationResult run_sequential(RandomAccessInput& input, OutputSink& output, bool line_buffered,
                                 OutputSink& diagnostics, std::int32_t first_line, std::uint64_t& read_end,
                                 const RunBounds& bounds) {
  BlockSource source(input, 0);
  TranslationResult r = run_translation(source, output, line_buffered, diagnostics, first_line, bounds);
  // Set only once the translation returns; if it throws, read_end keeps its old value.
  read_end = source.read_end();
  return r;
}

}  // namespace zelk
