// A translation on several threads, with the bytes of one sequential run.
//
// The input is cut into chunks of a fixed size. Each worker takes the next
// chunk, finds where statements can end in it from every lexical state it
// may start in (BoundaryScan), and then, in chunk order, learns the state
// and line number it really starts with from the chunk before: that
// stitching is a few steps a chunk. The chunk's region, from just before
// its first statement to the first statement end in a later chunk that
// has one, is then translated by the sequential code into memory. The
// calling thread writes the regions in order, in the same 64 KiB blocks as
// one run, stopping at the first region that ends at an error.
//
// A region other than the first starts at the newline that ends the
// statement before it, numbered one line earlier: the parser reads that
// newline as an empty line, which prints nothing and leaves its stack as
// one run leaves it after a statement, so that every later statement has
// exactly the room it has in one run.
//
// What the analysis cannot settle alone (a `'` that nothing closes hides
// the statement ends after it) the region's own scanner settles: a region
// ends only at a statement end that the analysis found, so it runs on as
// far as needed, to the end of the input at worst.
#ifndef ZELK_ENGINE_PARALLEL_RUN_H_
#define ZELK_ENGINE_PARALLEL_RUN_H_

#include <cstddef>
#include <cstdint>

#include "engine/block_source.h"
#include "engine/translation_run.h"
#include "parser/output_buffer.h"

namespace zelk {

struct ParallelPlan {
  unsigned threads = 1;
  std::size_t chunk_size = 0;  // bytes; 0: chosen from the input's size
};

// The chunk size for an input of `size` bytes on `threads` threads.
std::size_t default_chunk_size(std::uint64_t size, unsigned threads);

// Translates `input` as run_translation does over all of it, writing to
// `output` (never line-buffered) and `diagnostics` from the calling thread
// only. `read_end` receives where a sequential reader of the input would
// have stopped reading. When threads or memory cannot be had it translates
// on the calling thread alone, with the same result.
TranslationResult run_parallel(RandomAccessInput& input, OutputSink& output, OutputSink& diagnostics,
                               std::int32_t first_line, const ParallelPlan& plan, std::uint64_t& read_end);

// run_translation over all of `input` from a BlockSource.
TranslationResult run_sequential(RandomAccessInput& input, OutputSink& output, bool line_buffered,
                                 OutputSink& diagnostics, std::int32_t first_line, std::uint64_t& read_end);

}  // namespace zelk

#endif  // ZELK_ENGINE_PARALLEL_RUN_H_
