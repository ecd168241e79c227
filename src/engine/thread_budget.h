// How many threads a run translates on, and the chunks it cuts its input
// into: decided here for every path (a regular file, bytes in memory, a
// pipe, and the scan of zelk-split's planner), from the count the options
// ask for, the processors the process may run on, and the input.
#ifndef ZELK_ENGINE_THREAD_BUDGET_H_
#define ZELK_ENGINE_THREAD_BUDGET_H_

#include <cstddef>
#include <cstdint>

namespace zelk {

// Chunks per thread in an input whose chunk size is chosen: enough that a
// thread that meets slow chunks has others to make up for them at the end.
// The planner of zelk-split also scans at most this many chunks a thread
// ahead of its join.
inline constexpr std::uint64_t kChunksPerThread = 8;

// The most workers on a pipe by default, whatever the processors: the
// bytes in flight are those the pipe holds, in sixteen chunks, and a
// region is done only once the chunk after it is there too, so that more
// workers only wait (bench/run.sh, parallel part: on 15 processors, 8
// workers were 1.2 times as fast as 13 from cat in | zelk).
inline constexpr unsigned kPipeThreads = 8;

// A pipe's bytes are cut into chunks of a sixteenth of what it holds, so
// that every worker has a region in each pipeful (bench/run.sh, parallel
// part: cat in | zelk), and of 16 KiB at least. A pipe that cannot be
// widened to hold sixteen of the smallest is read alone: it holds too few
// chunks to keep the threads busy, and below four chunks the run would
// wait on its own writer.
inline constexpr std::size_t kChunksPerPipe = 16;
inline constexpr std::size_t kSmallestPipeChunk = std::size_t{16} * 1024;
inline constexpr std::size_t kSmallestPipe = kChunksPerPipe * kSmallestPipeChunk;

enum class InputKind {
  kFile,    // a regular file translated into a stream: the parallel run
  kMemory,  // bytes in memory translated into memory: every thread translates
  kPipe,    // a pipe or a FIFO: the pipe run
  kScan,    // a file scanned for the parts of zelk-split (plan_file)
};

// What a run asks for.
struct Demand {
  InputKind kind = InputKind::kFile;
  // The input's bytes; for a pipe, what it holds once widened (0 while that
  // is not known: the count of threads does not depend on it).
  std::uint64_t size = 0;
  unsigned threads = 0;          // asked for; 0: the default
  std::uint64_t chunk_size = 0;  // bytes, asked for; 0: chosen
  // The output goes to a terminal a line at a time, each translated as
  // soon as it is read: one thread.
  bool line_buffered = false;
  // In a pipeline (Options::in_pipeline), the processes at the pipes'
  // other ends are left a processor each by the default count.
  bool in_pipeline = false;
  bool output_to_pipe = false;   // kFile: the output is a pipe or a FIFO
  std::uint64_t part_bytes = 0;  // kScan: the size of zelk-split's parts
  unsigned processors = 0;       // those the process may run on; 0: available_processors()
};

struct ThreadBudget {
  unsigned threads = 1;          // 1: one thread, the calling one, translates alone
  std::uint64_t chunk_size = 0;  // bytes; with one thread, what was asked for
};

// The threads and the chunk size for `demand`. Never more threads than
// processors, asked for or not: more gain nothing and each costs memory,
// so that this, with the bytes in flight that the parallel run bounds,
// bounds the memory of a run whatever the setting (zelk-split's scan
// takes the count asked for as it is). With the default count the writer
// of a run into a stream has a processor of its own (bench/run.sh,
// parallel part: on 15 processors 14 workers were 12% faster than 15), and
// so has each process at a pipe's other end in a pipeline.
ThreadBudget thread_budget(const Demand& demand);

// The chunk size of the parallel run for an input of `size` bytes on
// `threads` threads, where none is asked for.
std::size_t default_chunk_size(std::uint64_t size, unsigned threads);

// The chunk size of the pipe run for a pipe that holds `capacity` bytes,
// where none is asked for.
std::size_t pipe_chunk_size(std::size_t capacity);

}  // namespace zelk

#endif  // ZELK_ENGINE_THREAD_BUDGET_H_
