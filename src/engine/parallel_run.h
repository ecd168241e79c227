// A translation on several threads, with the bytes of one sequential run.
//
// The input is cut into chunks of a fixed size. Each worker takes the next
// chunk and guesses where its first statement starts: the first newline
// at which the boundary automaton, run from every state over the chunk's
// first bytes, ends a statement in every run but those still in the
// literal they began in (StatementStartSearch, statement_boundaries.h).
// The chunk's region, from the resume point of
// that statement end (resume_point, scanner/boundary_chain.h) to the
// guessed start of a later chunk, is translated at once by the sequential
// code into memory, on a guessed line number. Nothing is scanned ahead of
// the translation: a region checks the guess of the chunk after it with its
// own scanner, and ends there only where one run ends a statement; past a
// wrong guess (a chunk that begins in a literal still open there) it goes on,
// and the region translated from that guess is never written. The calling
// thread writes the regions in order, in the same 64 KiB blocks as one run,
// counting their lines; the one region that ends at an error is translated
// again with its real line number when that is not the guessed one.
//
// What the boundary automaton cannot settle alone (a `'` that nothing
// closes hides the statement ends after it) the regions' scanners settle: a
// region ends only at a guessed start, so it runs on as far as needed, to
// the end of the input at worst.
#ifndef ZELK_ENGINE_PARALLEL_RUN_H_
#define ZELK_ENGINE_PARALLEL_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/block_source.h"
#include "engine/translation_run.h"
#include "io/output_buffer.h"
#include "scanner/read_rule.h"

namespace zelk {

struct ParallelPlan {
  unsigned threads = 1;
  std::size_t chunk_size = 0;  // bytes; 0: chosen from the input's size (default_chunk_size)
};

// Translates `input` as run_translation does over all of it, writing to
// `output` (never line-buffered) and `diagnostics` from the calling thread
// only. `read_end` receives where a sequential reader of the input would
// have stopped reading. When threads or memory cannot be had it translates
// on the calling thread alone, with the same result.
TranslationResult run_parallel(RandomAccessInput& input, OutputSink& output, OutputSink& diagnostics,
                               std::int32_t first_line, const ParallelPlan& plan, std::uint64_t& read_end);

// How many regions, in this process so far, were translated from a wrong
// guess at where the reads stood at their start and had their reads moved
// to where they stand, rather than being translated again: for tests.
std::uint64_t regions_shifted();

// Memory for the whole output of a translation held in memory, taken once
// the output's size is known, so that it is taken once and at that size.
class OutputRoom {
 public:
  virtual ~OutputRoom() = default;
  // Takes memory for `size` bytes and calls `fill` once with it, which
  // writes all of them; false when the memory cannot be had (`fill` is
  // then not called). Throws what the memory's owner throws.
  virtual bool take(std::size_t size, const std::function<void(char*)>& fill) = 0;
  // From inside `fill`, on any of the threads that fill the room, at once:
  // `size` bytes now in the room, at `bytes`. Each byte is told of once.
  virtual void copied(const char* bytes, std::size_t size) {
    (void)bytes;
    (void)size;
  }
};

// run_parallel over all of an input that is held in memory, into `room`.
// Each region's output is kept until every region is translated; the
// regions are then copied into the room by the threads at once, each
// region's memory given back as soon as it is copied, so that no thread
// copies, or first touches, the whole output, and the memory at the end is
// about the output's. The result, the output and the diagnostics are one
// sequential run's. When threads cannot be had it translates on the
// calling thread alone and copies that output into the room.
TranslationResult run_parallel_into(RandomAccessInput& input, OutputRoom& room, OutputSink& diagnostics,
                                    std::int32_t first_line, const ParallelPlan& plan);

// Told, after each region written, where its reads end (a sequential
// reader has read so far by then) and where the next region starts (no
// byte before it is read again).
class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  virtual void read_to(std::uint64_t read_end, std::uint64_t next_start) = 0;
};

// How a run on several threads over an input that grows ended.
struct StreamOutcome {
  enum class Kind {
    kEnded,    // every region was written; `result` is the run's
    kStopped,  // a region stopped at an error, or a write failed; `result` is the run's
    kAlone,    // a region could not be translated, or the run gave up: the regions before it are written
  };
  Kind kind = Kind::kEnded;
  TranslationResult result{1, true};
  // Where the reads of the last region written end, as a sequential
  // reader's would; 0 when none was written.
  std::uint64_t read_end = 0;
  // kAlone: the region not written, which the translation goes on from:
  // its start, the line number to start it with, and whether it begins
  // with the newline that ends the statement before it.
  std::size_t region = 0;
  std::uint64_t next_start = 0;
  std::int32_t next_line = 0;
  bool next_at_newline = false;
  // Where a sequential reader's reads stand at next_start.
  ReadPoint next_reads;
};

// Translates, on plan.threads threads in chunks of plan.chunk_size bytes
// (not 0), an input whose bytes come while it runs: input.size() grows,
// and reads past it wait for the bytes (or the end, or stop_waiting()).
// Offsets are those of the whole input, so that the blocks read are a
// sequential reader's. No more than `span` bytes of the input lie past the
// start of the first region not written, so that the bytes before it can
// be dropped.
class StreamRun {
 public:
  StreamRun(RandomAccessInput& input, const ParallelPlan& plan, std::uint64_t span);
  ~StreamRun();
  StreamRun(const StreamRun&) = delete;
  StreamRun& operator=(const StreamRun&) = delete;

  // Starts the workers, the input's first line numbered `first_line`.
  // False when fewer than two threads, or the memory, can be had.
  bool start(std::int32_t first_line);
  // The input now holds `size` bytes, and ends there when `ends`. From any
  // thread, from before start() (what it tells is kept for the run) while
  // write() runs.
  void grow(std::uint64_t size, bool ends);
  // The workers' processor time per byte translated so far, in
  // nanoseconds (0 before the first region): about what one thread takes.
  // From any thread.
  double time_per_byte();
  // Whether write() waits for the region it is at. From any thread.
  bool writer_waits();
  // From any thread, from before start(): write() returns kAlone at the
  // region it is at.
  void give_up();
  // Writes the regions in order into `out` until the last, the first that
  // stops at an error, one that cannot be translated, or give_up().
  // `progress`, when set, is told of each region written. Without a
  // start() that succeeded: kAlone at 0.
  StreamOutcome write(OutputBuffer& out, OutputSink& diagnostics, ReadProgress* progress);
  // Ends the workers and gives their memory back, once nothing calls
  // grow() or give_up() any more.
  void close();

 private:
  RandomAccessInput& input_;
  ParallelPlan plan_;
  std::uint64_t span_;
  struct Workers;
  // Guards workers_ and the told_ fields, which the writer and the bringer
  // of bytes share. Lock
  // order: held while the run's own lock (ParallelRun::mutex_) is taken by
  // grow(), writer_waits() and give_up(); the run never takes this one.
  std::mutex mutex_;
  std::unique_ptr<Workers> workers_;
  // What grow() and give_up() told before start() made the run, for it.
  std::uint64_t told_size_ = 0;
  bool told_ends_ = false;
  bool told_give_up_ = false;
};

}  // namespace zelk

#endif  // ZELK_ENGINE_PARALLEL_RUN_H_
