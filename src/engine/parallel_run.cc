#include "engine/parallel_run.h"

#if defined(__linux__)
#endif
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_sequential.h"
#include "engine/thread_budget.h"
#include "engine/worker_thread.h"
#include "io/mapped_memory.h"
#include "io/memory_sink.h"
#include "io/memory_source.h"
#include "io/string_sink.h"
#include "scanner/boundary_chain.h"
#include "scanner/statement_boundaries.h"
#include "scanner/zelk_assert.h"

namespace zelk {
namespace {

// ParallelRun::write_into's count of regions_shifted().
std::atomic<std::uint64_t> shifted_count{0};

constexpr std::size_t kScanPiece = std::size_t{64} * 1024;

// The calling thread's processor time, in nanoseconds: what a region's
// translation costs, without its waits for bytes or other chunks.
std::uint64_t thread_time() {
  timespec t{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(t.tv_nsec);
}

// Chunks up to this size are held whole in their worker's buffer by the
// scan, and the region's translation reads its bytes from there rather than
// from the input again (bench/run.sh, parallel part: zelk < in). Larger
// ones are scanned a piece at a time and read again.
constexpr std::size_t kHeldChunk = std::size_t{1} << 20;

// Regions translated ahead of the writer, per worker: one for each worker
// to translate while the writer writes the one before, and one more so that
// a worker that finishes early finds the next one free.
constexpr std::size_t kRegionsPerWorker = 2;

// A region's storage, in chunks: what the output of most chunks fits in.
constexpr std::size_t kRegionReserve = 4;

// The input bytes whose regions may be translated ahead of the writer at
// once: the window of regions is cut to fit, as a region's translation is
// held in memory until it is written (about 2.5 times its input). This is
// what bounds the memory of a run on many threads.
constexpr std::uint64_t kBytesInFlight = std::uint64_t{16} << 20;

// The storage of every region's output in a translation in memory, which
// keeps them all until the last: one mapping, taken before the workers
// start, in which region k has `each` bytes at k * each, given back a
// stretch at a time as the regions are joined. Each region's storage from
// the allocator, as a window of regions has it, was taken and given back
// by mmap and munmap (the allocator's way with large blocks), which hold
// the process's map locked while they run: the other threads' page faults
// waited: zelk::translate of c100.txt on 15 threads took 0.105 s against
// 0.065 s (interleaved runs of bench/translate_memory).
class RegionArena {
 public:
  // Maps `regions` regions of `each` bytes (rounded up to whole pages);
  // false when the mapping cannot be had, and then nothing is mapped.
  bool map(std::size_t regions, std::size_t each) {
    constexpr std::size_t kPage = 4096;
    each = (each + kPage - 1) / kPage * kPage;
    if (regions == 0 || each > SIZE_MAX / regions) return false;
    if (!memory_.map(regions * each, false)) return false;
    each_ = each;
    return true;
  }
  bool mapped() const { return memory_.data() != nullptr; }
  std::size_t each() const { return each_; }
  char* region(std::size_t k) const { return memory_.data() + k * each_; }
  // Gives back the pages of bytes [from, to) of the mapping, which stays
  // mapped: read again, they would be zeros.
  void give_back(std::size_t from, std::size_t to) const { memory_.give_back(from, to); }

 private:
  MappedMemory memory_;
  std::size_t each_ = 0;
};

// Where a chunk's region is guessed to start: StatementStartSearch's
// newline, which only a chunk that begins in a literal still open there
// gets wrong (none of the 4,097 chunks of c1g.txt, nor of an input of
// literals of many lines). The region before checks the guess with its own
// scanner (RegionStop): it ends there only if one run ends a statement
// there, and otherwise goes on through the chunk. No chunk is scanned to
// its end before it is translated.
struct ChunkFacts {
  std::size_t chunk = SIZE_MAX;  // the chunk these are of: from a pipe, a ring holds them
  bool known = false;            // the guess is made
  bool failed = false;           // the chunk's bytes could not be read
  bool has_boundary = false;
  std::uint64_t boundary = 0;  // just after the newline of the statement end guessed
};

// What a guess came to.
struct Guess {
  bool read = true;
  bool found = false;
  std::uint64_t boundary = 0;  // in the whole input
};

// The line number a region after the first is translated with before the
// lines before it are known: its output is the same whatever the number,
// and a region that writes a diagnostic is translated again with the real
// one when the writer reaches it (at most one does: the run stops there).
constexpr std::int32_t kGuessedLine = 0;

// A region's translation, held until the writer takes it.
// A slot passes from the writer to a worker and back, under the run's
// lock (`state`, `busy`, `region`): kEmpty is the writer's to give (a
// worker for a later region may take it once no worker is busy in it),
// kDone and kRedo the worker's answer, for the writer to take; while
// `busy`, the worker translating `region` owns the other fields. A region
// the writer went past (it lay inside the region before, whose chunk's
// guess was wrong) is emptied by the writer, or by its worker once done.
struct Slot {
  enum class State : unsigned char { kEmpty, kDone, kRedo };
  State state = State::kEmpty;
  bool busy = false;
  std::size_t region = 0;       // the chunk whose region it holds, set by the worker that takes it
  std::int32_t first_line = 0;  // the line number the region was translated with
  MemorySink out;
  StringSink diagnostics;
  // Each read of the region's translation that went further, with the
  // bytes of output produced before it (BlockSource::note_reads).
  std::vector<ReadMark> reads;
  TranslationResult result{};
  std::uint64_t read_end = 0;
  std::size_t next_region = 0;   // the chunk whose region follows
  std::uint64_t next_start = 0;  // where it starts, or read_end at the end
  bool stopped = false;          // it ended at the newline before next_start
  // Where the region's reads began: a guess at where a sequential reader
  // stands at its start, which the writer checks against where the region
  // before it left the reads (ParallelRun::write_into).
  ReadPoint began;
  // The writer moved read_end and result.reads to where they stand under
  // the right start (shifted_reads); `reads` are still the guess's.
  bool shifted = false;
};

// Where a sequential run had read to when the write that failed was made:
// the region's output had reached `produced` bytes, and the regions before
// it had read to `before`. A read made once `produced` bytes were out came
// after that write.
std::uint64_t read_end_at(const std::vector<ReadMark>& marks, std::uint64_t before, std::uint64_t produced) {
  std::uint64_t end = before;
  for (const ReadMark& m : marks) {
    if (m.produced >= produced) break;
    end = std::max(end, m.read_end);
  }
  return end;
}

// Replaces each statement among `matches` that the fast path took whole
// (LongMatch::statement) with the long matches a scanner finds in it
// alone, as a statement begins between statements, its bytes as the
// region's `source` reads them; false when they cannot be known (a read,
// memory).
bool scan_statements(BlockSource& source, std::vector<LongMatch>& matches) {
  if (std::none_of(matches.begin(), matches.end(), [](const LongMatch& m) { return m.statement; }))
    return true;
  try {
    std::vector<LongMatch> all;
    std::string bytes;
    for (const LongMatch& m : matches) {
      if (!m.statement) {
        all.push_back(m);
        continue;
      }
      bytes.resize(static_cast<std::size_t>(m.last + 1 - m.kept_from));
      const InputSource::Result r = source.bytes_at(m.kept_from, bytes.data(), bytes.size());
      if (r.failed || r.got != bytes.size()) return false;
      MemorySource statement(bytes);
      Scanner scanner(statement, 1);
      int kind = 0;
      do {
        kind = scanner.next_token();
      } while (kind != END_OF_INPUT && kind != UNCLOSED_STRING);
      const std::vector<LongMatch>* found = scanner.long_matches();
      if (found == nullptr) return false;
      for (LongMatch f : *found) all.push_back({f.kept_from + m.kept_from, f.last + m.kept_from});
    }
    matches = std::move(all);
    return true;
  } catch (...) {
    // ScannerFatal, or memory.
    return false;
  }
}

// A region gives up; the writer then translates on from its start alone.
// RegionStop::stop_after throws it from inside the scanner's next_token;
// it passes unchanged through the scanner, the parser and
// TranslationRun::step (each says so), and the worker's catch in
// ParallelRun::translate ends the region there, its slot kRedo.
struct RegionAbandoned {};

// Waits for a count that only grows to reach a value of each waiter's own,
// its turn: each waiter sleeps on the variable of its turn (modulo kWays),
// and a move of the count wakes only those whose turns it reached. One
// variable for every waiter woke them all at every stitch and at every
// region written, and they queued for the lock only to sleep again: zelk <
// c1g.txt on 14 workers, with the chunks cut to 64 KiB in a throwaway
// build, took 2.5 s and 9.5 processor seconds, 3 of them the kernel's
// wakeups; 0.53 s and 5.4 with these.
class TurnWaits {
 public:
  static constexpr std::size_t kWays = 64;

  // With `lock` held on the mutex that guards the count and `done`.
  template <class Done>
  void wait(std::unique_lock<std::mutex>& lock, std::size_t turn, Done done) {
    ways_[turn % kWays].wait(lock, done);
  }
  // The count moved from `from` up to `to`.
  void moved(std::size_t from, std::size_t to) {
    if (to - from >= kWays) {
      wake_all();
      return;
    }
    for (std::size_t t = from + 1; t <= to; ++t) ways_[t % kWays].notify_all();
  }
  void wake_all() {
    for (std::condition_variable& w : ways_) w.notify_all();
  }

 private:
  std::array<std::condition_variable, kWays> ways_;
};

class ParallelRun {
 public:
  // A run over `input`. `span`: 0 when the input is all there; otherwise
  // its bytes come while it runs, and no more than `span` of them lie past
  // the start of the first region not written.
  ParallelRun(RandomAccessInput& input, std::size_t chunk_size, std::uint64_t span = 0)
      : input_(input), chunk_size_(chunk_size), span_(span) {}

  // Before start(), for an input that is all there: every region's output
  // is kept until collect() has them all, rather than a window of them.
  void keep_all() { keep_all_ = true; }

  // Where the run begins, before start(): from `origin`, which is the
  // input's start or a newline that ends a statement (then `first_line` is
  // that newline's number), up to input.size(), which is the end of the
  // input when `input_ends`; otherwise grow() tells how far it goes.
  // Throws std::bad_alloc.
  void begin(std::uint64_t origin, std::int32_t first_line, bool input_ends) {
    origin_ = origin;
    first_line_ = first_line;
    input_ends_ = false;
    grow_locked(input_.size(), input_ends);  // no worker yet: the lock is not needed
    // The facts of a growing input are kept for the chunks that may still
    // be read, in a ring: a chunk is taken only once its bytes are there,
    // so it lies less than span_ past the first region not written.
    facts_.assign(input_ends ? chunks_ : static_cast<std::size_t>(span_ / chunk_size_ + 4), ChunkFacts{});
    reads_known_ = ReadPoint{origin, ReadRule{}};
  }

 public:
  // The input now holds `size` bytes, and ends there when `ends`; while
  // the workers work. Chunks are taken once all their bytes are there.
  void grow(std::uint64_t size, bool ends) {
    std::size_t more = 0;
    std::size_t before = 0;
    {
      std::lock_guard lock(mutex_);
      before = chunks_;
      grow_locked(size, ends);
      more = chunks_ - before;
    }
    // A region waiting for the guess of a chunk not yet there makes it.
    if (more != 0) guessed_.moved(before, before + more);
    // A worker for each new chunk: waking them all at each change makes
    // them queue for the lock (bench/run.sh, pipe part).
    if (ends) {
      more_.notify_all();
      writer_.notify_one();
    } else {
      for (; more > 0; --more) more_.notify_one();
    }
  }

  // The processor time the workers have taken per byte translated, in
  // nanoseconds; 0 before the first region.
  double time_per_byte() const {
    const std::uint64_t bytes = translated_.load(std::memory_order_relaxed);
    return bytes == 0
               ? 0
               : static_cast<double>(busy_.load(std::memory_order_relaxed)) / static_cast<double>(bytes);
  }

  // Whether the writer waits for the region it is at.
  bool writer_waits() {
    std::lock_guard lock(mutex_);
    return writer_waits_;
  }

  // The writer translates on alone from the region it is at.
  void give_up() {
    {
      std::lock_guard lock(mutex_);
      given_up_ = true;
    }
    writer_.notify_one();
  }

 private:
  void grow_locked(std::uint64_t size, bool ends) {
    if (input_ends_) return;
    const std::uint64_t bytes = size - std::min(origin_, size);
    chunks_ = static_cast<std::size_t>(
        ends ? std::max<std::uint64_t>(1, (bytes + chunk_size_ - 1) / chunk_size_) : bytes / chunk_size_);
    input_ends_ = ends;
  }

 public:
  ~ParallelRun() { stop(); }
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  // Starts as many of `threads` workers as can be had, after the memory
  // they share. False when fewer than two could be had: one worker would
  // wait for a chunk that only a second one scans, so the run goes alone
  // (the workers made are ended and their stacks given back). Throws
  // std::bad_alloc, before any thread is made, when the memory cannot be
  // had.
  bool start(unsigned threads) {
    // The workers' memory is allocated here, before they start, so that a
    // worker never meets a failure it cannot hand back, and so that a
    // failure leaves no thread behind.
    const std::uint64_t fits = std::max<std::uint64_t>(1, kBytesInFlight / chunk_size_);
    window_ = keep_all_
                  ? chunks_
                  : static_cast<std::size_t>(std::min<std::uint64_t>(kRegionsPerWorker * threads, fits));
    slots_.resize(window_);
    // Without the mapping, each region's storage is the allocator's.
    if (keep_all_) (void)arena_.map(chunks_, kRegionReserve * chunk_size_);
    pieces_.resize(threads);
    for (std::vector<char>& piece : pieces_)
      piece.resize(chunk_size_ <= kHeldChunk ? chunk_size_ : kScanPiece);
    numbers_.resize(threads);
    workers_.reset(new WorkerThread[threads]);
    for (; started_threads_ < threads; ++started_threads_) {
      if (!workers_[started_threads_].start(&ParallelRun::work_on, this)) break;
      // Once two have started the run will be made: they begin while the
      // others are made (a thread takes tens of microseconds to make, and
      // from a pipe the first regions wait for none of them).
      if (started_threads_ == 1) {
        {
          std::lock_guard lock(mutex_);
          started_ = true;
        }
        begun_.notify_all();
      }
    }
    if (started_threads_ < 2) {
      stop();
      return false;
    }
    return true;
  }

  // Ends the work: each worker finishes what it is translating, or gives
  // it up, and then waits to be ended (stop()).
  void end_work() {
    input_.stop_waiting();
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    guessed_.wake_all();
    room_.wake_all();
    more_.notify_all();
    writer_.wait(lock, [&] { return idle_ == started_threads_; });
  }

  // Ends the workers, and gives their stacks back.
  void stop() {
    input_.stop_waiting();
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      quit_ = true;
    }
    begun_.notify_all();
    guessed_.wake_all();
    room_.wake_all();
    more_.notify_all();
    writer_.notify_all();
    for (unsigned t = 0; t < started_threads_; ++t) workers_[t].join();
    started_threads_ = 0;
  }

  TranslationResult write(OutputSink& output, OutputSink& diagnostics, std::uint64_t& read_end);
  // Writes the regions in order into `out` until the last, the first that
  // stops at an error, or the first that must be translated again.
  // `progress`, when set, is told after each region written where its
  // reads end.
  StreamOutcome write_into(OutputBuffer& out, OutputSink& diagnostics, ReadProgress* progress = nullptr);
  // After keep_all(): the regions in order up to the last or the first that
  // stops at an error, joined into `room` on up to `copiers` threads.
  TranslationResult collect(OutputRoom& room, OutputSink& diagnostics, unsigned copiers);

  // Waits until the guess of chunk k is made; false when its bytes could
  // not be read, or the run is being stopped. A chunk no worker has taken
  // yet is guessed here: every worker may be in a region that waits for it.
  bool wait_known(std::size_t k) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (cancelled_) return false;
      ChunkFacts& f = fact(k);
      if (f.chunk == k && f.known) return !f.failed;
      if (f.chunk != k && k < chunks_) {
        f = ChunkFacts{};
        f.chunk = k;
        lock.unlock();
        std::array<char, 4096> buffer;
        std::size_t held = 0;
        const Guess g = guess(k, buffer.data(), buffer.size(), held);
        lock.lock();
        publish(k, g);
        // Another region may wait for this chunk too (one translated from
        // a wrong guess reaches the chunk that the region before it also
        // reaches): it is woken as a worker's guess would wake it.
        guessed_.moved(k, k + 1);
        continue;
      }
      guessed_.wait(lock, k + 1, [&] {
        const ChunkFacts& w = fact(k);
        return cancelled_ || (w.chunk == k && w.known) || (w.chunk != k && k < chunks_);
      });
    }
  }

  // The input's chunks once it has ended; SIZE_MAX while it grows.
  std::size_t final_chunks() {
    std::lock_guard lock(mutex_);
    return input_ends_ ? chunks_ : SIZE_MAX;
  }
  std::size_t chunk_of(std::uint64_t offset) const {
    return static_cast<std::size_t>((offset - origin_) / chunk_size_);
  }
  std::uint64_t chunk_start(std::size_t chunk) const { return origin_ + chunk * std::uint64_t{chunk_size_}; }
  const ChunkFacts& facts(std::size_t chunk) const { return fact(chunk); }

 private:
  static void work_on(void* run);
  void work(unsigned worker);
  // Reads chunk `chunk` into `buffer` (`room` bytes), whole when it fits
  // (`held`: the bytes of it there, from its start; 0 when it does not),
  // or else as far as its guess needs, and guesses where its region starts.
  Guess guess(std::size_t chunk, char* buffer, std::size_t room, std::size_t& held);
  // With the lock held: the guess of chunk `chunk`, unless one is known
  // already (a region that waited for it made one).
  void publish(std::size_t chunk, const Guess& g);
  void translate(std::size_t chunk, NumberCache* numbers, const std::vector<char>& piece, std::size_t held);
  // Translates region `chunk` into its slot, its reads beginning at
  // `began`, its first line numbered `line`; `held` bytes of the chunk are
  // in `piece`. kDone, or kRedo when the region is to be translated alone.
  Slot::State translate_region(std::size_t chunk, NumberCache* numbers, const char* piece, std::size_t held,
                               const ReadPoint& began, std::int32_t line);
  // Whether region `chunk`, which the writer owns, was translated on a
  // line number other than its real first `line` and says so: a
  // diagnostic, made again with the real one. Its output is the same
  // whatever the number.
  static bool on_another_line(const Slot& slot, std::int32_t line) {
    return slot.first_line != line &&
           (slot.result.output_at_diagnostic != UINT64_MAX || slot.result.error.has_value());
  }
  // The regions from `from` to `to` are passed without being written (they
  // lay inside the region before them, whose chunk's guess was wrong, or
  // after the end of a file cut short): their slots are emptied, or left to
  // their workers to empty once done. With the lock held. Whether any was
  // passed: a worker may wait for such a slot, or to be let go, on a turn
  // the writer's move does not reach.
  bool pass_over(std::size_t from, std::size_t to);
  // The worker's cache of printed numbers, made at its first region when
  // the chunks are large enough for it to pay (half a megabyte to clear);
  // none when memory for it cannot be had.
  NumberCache* numbers(unsigned worker) {
    constexpr std::size_t kWorthACache = std::size_t{64} * 1024;
    std::unique_ptr<NumberCache>& cache = numbers_[worker];
    if (!cache && chunk_size_ >= kWorthACache) cache.reset(new (std::nothrow) NumberCache);
    return cache.get();
  }
  // Where region `chunk` starts, and the line number it is translated
  // with: the run's origin, or the newline before the chunk's guessed
  // statement start (resume_point, scanner/boundary_chain.h), on a guessed
  // line.
  ResumePoint region(std::size_t chunk) const {
    return chunk == 0 ? ResumePoint{origin_, first_line_}
                      : ResumePoint{fact(chunk).boundary - 1, kGuessedLine};
  }
  // The real line number of the region after one translated with
  // `first_line` that ended on `last_line`, where it began on `line`.
  static std::int32_t line_after(std::int32_t line, std::int32_t first_line, std::int32_t last_line) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(line) +
                                     static_cast<std::uint32_t>(last_line) -
                                     static_cast<std::uint32_t>(first_line) - 1U);
  }
  ChunkFacts& fact(std::size_t chunk) { return facts_[chunk % facts_.size()]; }
  const ChunkFacts& fact(std::size_t chunk) const { return facts_[chunk % facts_.size()]; }
  // Whether the region begins with the newline that ends the statement
  // before it.
  bool starts_at_newline(std::size_t chunk) const { return chunk != 0 || origin_ != 0; }
  // Where a sequential reader's reads stand after the region in `slot`,
  // translated from a wrong guess, when they stand at `reads` at its start;
  // none when only its translation from there can tell.
  std::optional<ReadPoint> shifted_reads(const Slot& slot, const ReadPoint& reads) const;
  // Translates from region `chunk` to the end on the calling thread, after
  // the workers have ended; `pending` is output not yet written, `reads`
  // where a sequential reader's reads stand at the region's start.
  TranslationResult finish_alone(std::size_t chunk, std::int32_t line, std::string_view pending,
                                 OutputSink& output, OutputSink& diagnostics, std::uint64_t& read_end,
                                 const ReadPoint& reads);

  // Who may touch what: the fields set before the workers start (begin(),
  // start()) are read without the lock; the others are guarded by
  // mutex_ but for what the comment at each says.
  RandomAccessInput& input_;  // read by every thread at once (pread, or bytes that do not change)
  const std::size_t chunk_size_;
  const std::uint64_t span_;
  bool keep_all_ = false;
  RegionArena arena_;  // after keep_all(): every region's storage, mapped by start()
  // The run's, set by begin() before the workers start.
  std::uint64_t origin_ = 0;
  std::int32_t first_line_ = 0;
  // The chunks whose bytes are all there, and whether the input ends with
  // them: set by begin(), and by grow() under the lock.
  std::size_t chunks_ = 1;
  bool input_ends_ = true;
  // Regions translated ahead of the writer at most: this bounds memory.
  // Set by start() before the workers begin.
  std::size_t window_ = 0;
  // The workers take chunks once two have started, and then end.
  bool started_ = false;
  unsigned idle_ = 0;  // the workers done with their work
  bool quit_ = false;

  // Taken while StreamRun::mutex_ is held (StreamRun calls grow(),
  // writer_waits() and give_up() under its own), never the other way: the
  // run calls nothing of StreamRun. No other lock is taken while it is held
  // (the input's stop_waiting() is called before it is taken).
  std::mutex mutex_;
  // Each waiter waits on the variable of what it waits for, so that a
  // change wakes only the threads it may let go on (bench/run.sh, pipe
  // part: waking every thread at every change cost 40% of the time).
  std::condition_variable begun_;  // the start, or the end: the workers before their work
  std::condition_variable more_;   // the input grew: the workers waiting for a chunk
  TurnWaits guessed_;              // chunk k guessed, or there to guess, turn k + 1: the regions' stops
  TurnWaits room_;  // the writer moved on, turns of written_: the workers waiting for a free slot
  std::condition_variable writer_;  // a slot filled, or a worker done with its work: the writer
  std::size_t next_chunk_ = 0;      // the next chunk a worker takes
  std::size_t written_ = 0;         // the writer is at this chunk
  bool cancelled_ = false;
  bool given_up_ = false;  // the writer is to translate on alone
  // Where a sequential reader's reads stand at the start of the region the
  // writer is at, as far as the regions written say: a region guesses from
  // it where they stand at its own start, taking every read between for a
  // whole one (ReadPoint::after_whole_reads). Set by begin(), then by the
  // writer.
  ReadPoint reads_known_;
  bool writer_waits_ = false;
  // The workers' processor time in their regions' translations, and the
  // bytes these read: added to by each, without order.
  std::atomic<std::uint64_t> busy_{0};
  std::atomic<std::uint64_t> translated_{0};
  // fact(k) is claimed for chunk k by the worker that takes it or the
  // region that waits for it, made once, under the lock, and read without
  // it by anyone once known.
  std::vector<ChunkFacts> facts_;
  // Region `chunk` in slots_[chunk % window_]; each slot's state hands it
  // over (Slot). The vector itself is sized by start() and cleared by
  // finish_alone() once the workers have ended.
  std::vector<Slot> slots_;
  // Each worker's own, by its index, made before the workers start:
  std::vector<std::vector<char>> pieces_;  // its buffer for reading its chunks, or the chunk whole
  std::vector<std::unique_ptr<NumberCache>> numbers_;  // its printed numbers, kept from region to region
  // The writer's alone: made by start(), joined by stop().
  std::unique_ptr<WorkerThread[]> workers_;
  unsigned started_threads_ = 0;
  unsigned next_worker_ = 0;  // the index the next worker to begin takes
};

// A region ends after the first statement end that lies in a later chunk
// and that the analysis found: from there the next region goes on.
class RegionStop final : public NewlineStop {
 public:
  RegionStop(ParallelRun& run, std::size_t chunk, std::uint64_t start)
      : run_(run), start_(start), next_(chunk + 1) {
    limit_ = run.chunk_start(chunk + 1) - start;
  }

  bool stop_after(std::uint64_t newline_offset) override {
    std::uint64_t at = start_ + newline_offset;
    // A file that grew while it was read has lines past the last chunk;
    // they belong to the last region. An input that grows has no last
    // chunk yet.
    const std::size_t chunks = run_.final_chunks();
    std::size_t k = std::min(run_.chunk_of(at), chunks - 1);
    for (; next_ <= k; ++next_) {
      if (!run_.wait_known(next_)) throw RegionAbandoned{};
      const ChunkFacts& f = run_.facts(next_);
      if (!f.has_boundary) continue;
      if (at + 1 == f.boundary) {
        stopped_ = true;
        return true;
      }
      // A statement end before the guessed one: before the runs of the
      // guess agreed, or one the analysis did not see (after a `'` that
      // nothing closes).
      // Go on to the guessed one.
      if (at + 1 < f.boundary) {
        limit_ = f.boundary - 1 - start_;
        return false;
      }
      // Past it: no statement ends there, the chunk began in a literal
      // still open there, and its guess was wrong. This region goes on through
      // it, and the region translated from the guess is never written.
    }
    limit_ = k + 1 < chunks ? run_.chunk_start(k + 1) - start_ : UINT64_MAX;
    return false;
  }

  // The chunk whose region comes next, if this one stopped for it.
  std::optional<std::size_t> next_region() const {
    return stopped_ ? std::optional<std::size_t>(next_) : std::nullopt;
  }

 private:
  ParallelRun& run_;
  std::uint64_t start_;
  std::size_t next_;  // the first chunk not yet looked at
  bool stopped_ = false;
};

void ParallelRun::work_on(void* run) {
  auto* self = static_cast<ParallelRun*>(run);
  unsigned worker = 0;
  {
    std::unique_lock lock(self->mutex_);
    worker = self->next_worker_++;
    self->begun_.wait(lock, [&] { return self->quit_ || self->started_; });
    if (self->quit_) return;
  }
  self->work(worker);
  {
    std::lock_guard lock(self->mutex_);
    ++self->idle_;
  }
  self->writer_.notify_one();
}

void ParallelRun::work(unsigned worker) {
  std::vector<char>& piece = pieces_[worker];
  // The bytes of an input that grows come after the workers start: each
  // makes its cache while it waits for them, rather than after taking its
  // first chunk (some 0.4 ms of page faults, on the way of the first
  // regions from zstd -dc of the first 20 MB of c100.txt).
  if (span_ != 0) (void)numbers(worker);
  for (;;) {
    std::size_t chunk = 0;
    {
      std::unique_lock lock(mutex_);
      more_.wait(lock, [&] { return cancelled_ || next_chunk_ < chunks_ || input_ends_; });
      if (cancelled_ || next_chunk_ == chunks_) return;
      chunk = next_chunk_++;
      // Unless a region waiting for it has claimed it already.
      ChunkFacts& f = fact(chunk);
      if (f.chunk != chunk) {
        f = ChunkFacts{};
        f.chunk = chunk;
      }
    }
    std::size_t held = 0;
    const Guess g = guess(chunk, piece.data(), piece.size(), held);
    bool region = false;
    {
      std::lock_guard lock(mutex_);
      publish(chunk, g);
      region = chunk == 0 || fact(chunk).has_boundary;
    }
    guessed_.moved(chunk, chunk + 1);
    if (region) translate(chunk, numbers(worker), piece, held);
  }
}

Guess ParallelRun::guess(std::size_t chunk, char* buffer, std::size_t room, std::size_t& held) {
  const std::uint64_t start = chunk_start(chunk);
  const std::uint64_t end = std::min(input_.size(), chunk_start(chunk + 1));
  Guess g;
  StatementStartSearch first;
  held = 0;
  if (end > start && end - start <= room) {
    // The chunk whole, for the translation of its region too.
    const auto size = static_cast<std::size_t>(end - start);
    while (held < size) {
      InputSource::Result r = input_.read_at(start + held, buffer + held, size - held);
      if (r.failed || r.got == 0) {
        g.read = false;
        return g;
      }
      held += r.got;
    }
    first.feed(reinterpret_cast<const unsigned char*>(buffer), held);
  } else {
    for (std::uint64_t at = start; at < end && !first.found();) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(room, end - at));
      InputSource::Result r = input_.read_at(at, buffer, want);
      if (r.failed || r.got == 0) {
        g.read = false;
        return g;
      }
      first.feed(reinterpret_cast<const unsigned char*>(buffer), r.got);
      at += r.got;
    }
  }
  first.end();
  // The guess lies in the chunk: its statement end's newline does.
  g.found = first.found();
  if (g.found) g.boundary = start + first.boundary();
  ZELK_ASSERT(!g.found || (g.boundary > start && g.boundary <= end));
  return g;
}

void ParallelRun::publish(std::size_t chunk, const Guess& g) {
  ChunkFacts& f = fact(chunk);
  ZELK_ASSERT(f.chunk == chunk);
  if (f.known) return;
  f.known = true;
  f.failed = !g.read;
  f.has_boundary = g.read && g.found;
  f.boundary = g.boundary;
}

void ParallelRun::translate(std::size_t chunk, NumberCache* numbers, const std::vector<char>& piece,
                            std::size_t held) {
  Slot& slot = slots_[chunk % window_];
  ReadPoint began;
  {
    std::unique_lock lock(mutex_);
    // A chunk the writer has gone past lay inside the region before.
    room_.wait(lock, chunk + 1 - std::min(chunk + 1, window_), [&] {
      return cancelled_ || chunk < written_ ||
             (chunk < written_ + window_ && slot.state == Slot::State::kEmpty && !slot.busy);
    });
    if (cancelled_ || chunk < written_) return;
    began = chunk == 0 ? reads_known_ : reads_known_.after_whole_reads(region(chunk).offset);
    // The writer emptied the slot of the region before in the window, or
    // no region has had it (a chunk without a statement end has none). A
    // region the writer passed without writing it (it lay inside the region
    // before, or after the end of a file cut short) is emptied by the
    // writer or by its own worker before its slot is taken again.
    ZELK_ASSERT(slot.state == Slot::State::kEmpty && !slot.busy);
    slot.busy = true;
    slot.region = chunk;
  }
  const Slot::State state = translate_region(chunk, numbers, piece.data(), held, began, region(chunk).line);
  bool passed = false;
  {
    std::lock_guard lock(mutex_);
    ZELK_ASSERT(slot.state == Slot::State::kEmpty && slot.busy && slot.region == chunk);
    slot.busy = false;
    passed = chunk < written_;
    slot.state = passed ? Slot::State::kEmpty : state;
  }
  if (passed) {
    room_.wake_all();
  } else {
    writer_.notify_one();
  }
}

bool ParallelRun::pass_over(std::size_t from, std::size_t to) {
  for (std::size_t c = from; c < to; ++c) {
    Slot& s = slots_[c % window_];
    if (s.region == c && !s.busy) s.state = Slot::State::kEmpty;
  }
  return to > from;
}

Slot::State ParallelRun::translate_region(std::size_t chunk, NumberCache* numbers, const char* piece,
                                          std::size_t held, const ReadPoint& began, std::int32_t line) {
  Slot& slot = slots_[chunk % window_];
  Slot::State state = Slot::State::kRedo;
  try {
    slot.out.clear();
    // Storage for four times the chunk at once: grown by doubling from a
    // block, each slot touched and copied three times what it held, and
    // the workers' first regions waited on the page faults (zelk <
    // c100.txt: 14,200 page faults and 46 MB against 7,800 and 32 MB,
    // and 0.054 s against 0.049 s, interleaved medians of 11).
    if (arena_.mapped()) {
      slot.out.borrow(arena_.region(chunk), arena_.each());
    } else {
      slot.out.reserve(kRegionReserve * chunk_size_);
    }
    slot.reads.clear();
    slot.diagnostics.text.clear();
    const ResumePoint start = region(chunk);
    slot.first_line = line;
    RegionStop stop(*this, chunk, start.offset);
    BlockSource source(input_, start.offset, began.end);
    if (starts_at_newline(chunk)) source.owe_newline();
    source.hold(chunk_start(chunk), piece, held);
    source.note_reads(slot.out, slot.reads);
    RunBounds bounds;
    bounds.stop = &stop;
    bounds.numbers = numbers;
    bounds.input_offset = start.offset;
    bounds.reads = began.rule;
    slot.began = began;
    const std::uint64_t time_before = thread_time();
    slot.result = run_translation(source, slot.out, false, slot.diagnostics, line, bounds);
    slot.read_end = source.read_end();
    if (slot.result.long_matches_known)
      slot.result.long_matches_known = scan_statements(source, slot.result.long_matches);
    busy_.fetch_add(thread_time() - time_before, std::memory_order_relaxed);
    translated_.fetch_add(slot.read_end - std::min(slot.read_end, start.offset), std::memory_order_relaxed);
    const std::optional<std::size_t> next = stop.next_region();
    slot.next_region = next ? *next : final_chunks();
    slot.next_start = next ? region(*next).offset : slot.read_end;
    slot.stopped = next.has_value();
    slot.shifted = false;
    // A fatal condition (memory, a read) is left to the writer's run alone,
    // which meets it where one run would, if at all; so is a parse stack
    // that could not grow for memory the other workers hold.
    if (slot.result.exit_status != 2 && !slot.result.stack_out_of_memory) state = Slot::State::kDone;
  } catch (...) {
    // RegionAbandoned, or memory that a diagnostic could not have.
  }
  return state;
}

std::optional<ReadPoint> ParallelRun::shifted_reads(const Slot& slot, const ReadPoint& reads) const {
  // Between the long matches that met its reads' ends every read is a
  // whole one, and at them the rule reads as the match holds the bytes
  // (ReadPoint::after_match); that holds from any start. The scanner of a
  // region that ended at its stop, with no error, last looked at the
  // newline of the statement end it stopped at (a NEWLINE token looks at
  // no byte after its own, and the stop ends the input there): its reads
  // end with the read that holds that newline. Its own reads, from the
  // guess, must have ended so too: where they did not, something else
  // read, and the region is translated again.
  // A region whose first read, the rest of a reader's read, is longer
  // than a read asks for is read in pieces (BlockSource): left to its
  // translation.
  const std::uint64_t start = region(slot.region).offset;
  if (!slot.stopped || !slot.result.long_matches_known || !slot.result.accepted ||
      slot.result.output_at_diagnostic != UINT64_MAX || slot.began.end - start > ReadRule::kMaxRead ||
      reads.end - start > ReadRule::kMaxRead)
    return std::nullopt;
  const std::uint64_t newline = slot.next_start - 1;
  auto through = [&](ReadPoint p) {
    for (const LongMatch& m : slot.result.long_matches) p = p.after_match(m.kept_from, m.last);
    return p.after_whole_reads(newline);
  };
  if (!(through(slot.began) == ReadPoint{slot.read_end, slot.result.reads})) return std::nullopt;
  const ReadPoint moved = through(reads);
  // A read that the input's end cuts, or whose bytes are not all here yet
  // (from a pipe), is not a whole one. A region whose stop newline is the
  // last byte of a read may read on past it, and a guess that put the
  // newline elsewhere does not show whether it does: it is translated
  // again.
  if (moved.end > input_.size() || moved.end == newline + 1) return std::nullopt;
  return moved;
}

TranslationResult ParallelRun::write(OutputSink& output, OutputSink& diagnostics, std::uint64_t& read_end) {
  std::optional<OutputBuffer> buffer;
  try {
    buffer.emplace(output, false);
  } catch (const std::bad_alloc&) {
    // The workers hold what the buffer would need; one run has it.
    return finish_alone(0, first_line_, {}, output, diagnostics, read_end, ReadPoint{origin_, ReadRule{}});
  }
  OutputBuffer& out = *buffer;
  StreamOutcome o = write_into(out, diagnostics);
  read_end = o.read_end;
  if (o.kind == StreamOutcome::Kind::kAlone)
    return finish_alone(o.region, o.next_line, out.pending(), output, diagnostics, read_end, o.next_reads);
  if (o.kind == StreamOutcome::Kind::kEnded) {
    try {
      out.flush();
    } catch (const WriteFailed& w) {
      report_write_failure(diagnostics, w.error);
      return {2, false};
    }
  }
  return o.result;
}

StreamOutcome ParallelRun::write_into(OutputBuffer& out, OutputSink& diagnostics, ReadProgress* progress) {
  StreamOutcome o;
  // Where a sequential reader's reads stand at the start of the region to
  // write: where the reads of the one before it ended.
  ReadPoint reads{origin_, ReadRule{}};
  // The real line number of the region's first byte.
  std::int32_t line = first_line_;
  try {
    // Each region says which chunk's region follows it; the chunks between
    // have none of their own, or lay inside it.
    for (std::size_t chunk = 0;;) {
      Slot& slot = slots_[chunk % window_];
      bool alone = false;
      {
        std::unique_lock lock(mutex_);
        writer_waits_ = true;
        writer_.wait(lock, [&] {
          return given_up_ || (input_ends_ && chunk >= chunks_) || slot.state != Slot::State::kEmpty;
        });
        writer_waits_ = false;
        if (!given_up_ && input_ends_ && chunk >= chunks_) break;
        // A filled slot holds this chunk's region, not one a window before.
        ZELK_ASSERT(slot.state == Slot::State::kEmpty || slot.region == chunk);
        alone = given_up_ || slot.state == Slot::State::kRedo;
      }
      ZELK_ASSERT(alone || slot.region == chunk);
      if (!alone && (!(slot.began == reads) || on_another_line(slot, line))) {
        // The region guessed wrong where its reads began: a match of a
        // read or more before it made a read shorter. Its output is right,
        // as reads change no output, but its reads are not a sequential
        // reader's: they are moved to where they stand, or, where that
        // cannot be told from the guess's, it is translated again from
        // there. So is a region that stops at an error, for its line
        // number.
        std::optional<ReadPoint> moved;
        if (!on_another_line(slot, line)) moved = shifted_reads(slot, reads);
        if (moved) {
#if defined(ZELK_ASSERTIONS) && ZELK_ASSERTIONS
          // Where checks are made, the region's translation from where the
          // reads stand ends its reads where they were moved to.
          alone = translate_region(chunk, nullptr, nullptr, 0, reads, line) != Slot::State::kDone;
          ZELK_ASSERT(alone || (slot.read_end == moved->end && slot.result.reads == moved->rule));
#endif
          slot.read_end = moved->end;
          slot.result.reads = moved->rule;
          slot.shifted = true;
          shifted_count.fetch_add(1, std::memory_order_relaxed);
        } else {
          alone = translate_region(chunk, nullptr, nullptr, 0, reads, line) != Slot::State::kDone;
        }
      }
      if (alone) {
        end_work();
        o.kind = StreamOutcome::Kind::kAlone;
        o.region = chunk;
        o.next_start = region(chunk).offset;
        o.next_line = line;
        o.next_at_newline = starts_at_newline(chunk);
        o.next_reads = reads;
        return o;
      }
      const std::string_view text = slot.out.text();
      // Regions are written in chunk order, each once: the next begins in a
      // later chunk.
      ZELK_ASSERT(slot.next_region > chunk && written_ == chunk);
      const std::uint64_t before = o.read_end;
      const std::uint64_t region_out = out.produced();
      o.read_end = slot.read_end;
      const std::uint64_t at = slot.result.output_at_diagnostic;
      try {
        if (at != UINT64_MAX) {
          // The blocks before the diagnostic, the diagnostic, then the rest.
          out.append(text.substr(0, static_cast<std::size_t>(at)));
          (void)diagnostics.write(slot.diagnostics.text.data(), slot.diagnostics.text.size());
          out.append(text.substr(static_cast<std::size_t>(at)));
        } else {
          out.append(text);
        }
      } catch (const WriteFailed& w) {
        // A shifted region's noted reads are the guess's: they are noted
        // again by its translation from where the reads stand. Should that
        // fail (for memory), its reads' end is the nearest known.
        const std::uint64_t region_end = slot.read_end;
        if (slot.shifted && translate_region(chunk, nullptr, nullptr, 0, reads, line) != Slot::State::kDone) {
          o.read_end = region_end;
        } else {
          o.read_end = read_end_at(slot.reads, before, w.end - std::min(w.end, region_out));
        }
        throw;
      }
      if (at != UINT64_MAX) {
        out.flush();
        end_work();
        o.kind = StreamOutcome::Kind::kStopped;
        o.result = {1, false};
        o.result.error = std::move(slot.result.error);
        return o;
      }
      // Once emptied, the slot is a worker's to fill again.
      const std::size_t next = slot.next_region;
      const std::uint64_t next_start = slot.next_start;
      reads = ReadPoint{slot.read_end, slot.result.reads};
      line = line_after(line, slot.first_line, slot.result.last_line);
      bool passed = false;
      {
        std::lock_guard lock(mutex_);
        ZELK_ASSERT(slot.state == Slot::State::kDone && slot.region == chunk);
        slot.state = Slot::State::kEmpty;
        passed = pass_over(chunk + 1, next);
        written_ = next;
        reads_known_ = reads;
      }
      if (passed) {
        room_.wake_all();
      } else {
        room_.moved(chunk, next);
      }
      chunk = next;
      if (progress != nullptr) progress->read_to(o.read_end, next_start);
    }
  } catch (const WriteFailed& w) {
    end_work();
    report_write_failure(diagnostics, w.error);
    o.kind = StreamOutcome::Kind::kStopped;
    o.result = {2, false};
    return o;
  }
  end_work();
  o.kind = StreamOutcome::Kind::kEnded;
  o.result = {1, true};
  return o;
}

TranslationResult ParallelRun::finish_alone(std::size_t chunk, std::int32_t line, std::string_view pending,
                                            OutputSink& output, OutputSink& diagnostics,
                                            std::uint64_t& read_end, const ReadPoint& reads) {
  stop();
  // What the workers held is given back first: the run alone has the
  // memory one sequential run would have, less the output still pending.
  slots_.clear();
  slots_.shrink_to_fit();
  pieces_.clear();
  pieces_.shrink_to_fit();
  numbers_.clear();
  const ResumePoint start = region(chunk);
  BlockSource source(input_, start.offset, reads.end);
  if (starts_at_newline(chunk)) source.owe_newline();
  RunBounds bounds;
  bounds.pending_output = pending;
  bounds.input_offset = start.offset;
  bounds.reads = reads.rule;
  TranslationResult r = run_translation(source, output, false, diagnostics, line, bounds);
  read_end = source.read_end();
  return r;
}

// The regions' outputs copied into the room by several threads at once:
// each thread takes the next unit, a stretch of at most kUnit bytes of one
// region's output, so that a long region (the output of a tail translated
// alone) is shared out too; the thread that copies a region's last unit
// gives its memory back.
class JoinedCopy {
 public:
  // A region's output to join, and where the region arena's storage that
  // holds it ends (the arena's storage of the regions before it lies
  // before that), or 0 when it has none.
  struct Held {
    MemorySink* out;
    std::size_t arena_end;
  };

  JoinedCopy(const std::vector<Held>& held, OutputRoom& room, const RegionArena* arena)
      : held_(held), room_(room), arena_(arena) {
    left_ = std::make_unique<std::atomic<std::size_t>[]>(held.size());
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
      const std::size_t size = held[i].out->text().size();
      const std::size_t units = std::max<std::size_t>(1, (size + kUnit - 1) / kUnit);
      left_[i].store(units, std::memory_order_relaxed);
      for (std::size_t u = 0; u < units; ++u) {
        const std::size_t from = u * kUnit;
        units_.push_back({i, from, std::min(kUnit, size - from), at + from});
      }
      at += size;
    }
    size_ = at;
  }

  std::uint64_t size() const { return size_; }

  // Fills `room` on the calling thread and up to `threads` - 1 more, as
  // many of them as can be had.
  void fill(char* room, unsigned threads) {
    room_at_ = room;
    const auto more =
        static_cast<unsigned>(std::min<std::size_t>(threads > 0 ? threads - 1 : 0, units_.size() / 2));
    std::unique_ptr<WorkerThread[]> helpers(new (std::nothrow) WorkerThread[more]);
    unsigned started = 0;
    if (helpers) {
      for (; started < more; ++started) {
        if (!helpers[started].start(&JoinedCopy::copy_on, this)) break;
      }
    }
    copy();
    for (unsigned t = 0; t < started; ++t) helpers[t].join();
  }

 private:
  static constexpr std::size_t kUnit = std::size_t{1} << 20;
  struct Unit {
    std::size_t region;
    std::size_t from;  // in the region's output
    std::size_t size;
    std::uint64_t to;  // in the room
  };

  static void copy_on(void* self) { static_cast<JoinedCopy*>(self)->copy(); }
  void copy() {
    for (;;) {
      const std::size_t next = next_.fetch_add(1, std::memory_order_relaxed);
      if (next >= units_.size()) return;
      const Unit& u = units_[next];
      MemorySink& region = *held_[u.region].out;
      char* to = room_at_ + u.to;
      if (u.size != 0) {
        std::memcpy(to, region.text().data() + u.from, u.size);
        room_.copied(to, u.size);
      }
      if (left_[u.region].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        region.release();
        joined(u.region);
      }
    }
  }
  // Region `k` is joined: its storage in the arena goes back.
  void joined(std::size_t k) {
    if (arena_ != nullptr && held_[k].arena_end != 0)
      arena_->give_back(held_[k].arena_end - arena_->each(), held_[k].arena_end);
  }

  const std::vector<Held>& held_;
  OutputRoom& room_;
  const RegionArena* arena_;  // nullptr: no region is held in one
  std::vector<Unit> units_;
  std::unique_ptr<std::atomic<std::size_t>[]> left_;  // each region's units not yet copied
  std::uint64_t size_ = 0;
  char* room_at_ = nullptr;
  std::atomic<std::size_t> next_{0};
};

// Gives a run's output to the room, or says the memory could not be had
// as a failed write does.
TranslationResult give_to(OutputRoom& room, JoinedCopy& copy, unsigned threads, OutputSink& diagnostics,
                          TranslationResult result) {
  const bool taken = copy.size() <= SIZE_MAX && room.take(static_cast<std::size_t>(copy.size()),
                                                          [&](char* at) { copy.fill(at, threads); });
  if (taken) return result;
  report_write_failure(diagnostics, ENOMEM);
  return {2, false};
}

TranslationResult ParallelRun::collect(OutputRoom& room, OutputSink& diagnostics, unsigned copiers) {
  ZELK_ASSERT(keep_all_ && window_ == chunks_);
  std::vector<JoinedCopy::Held> held;  // the outputs to join, in order
  MemorySink tail;                     // the output of the regions translated alone
  TranslationResult result{1, true};
  std::size_t kept_to = 0;          // the slots from here on hold nothing to join
  std::int32_t line = first_line_;  // the real line number of region `chunk`'s first byte
  for (std::size_t chunk = 0;;) {
    Slot& slot = slots_[chunk];
    bool alone = false;
    {
      std::unique_lock lock(mutex_);
      writer_.wait(lock,
                   [&] { return (input_ends_ && chunk >= chunks_) || slot.state != Slot::State::kEmpty; });
      if (chunk >= chunks_) break;
      ZELK_ASSERT(slot.region == chunk);
      alone = slot.state == Slot::State::kRedo;
    }
    if (!alone && on_another_line(slot, line))
      alone = translate_region(chunk, nullptr, nullptr, 0, slot.began, line) != Slot::State::kDone;
    if (alone) {
      end_work();
      kept_to = chunk;
      const ResumePoint start = region(chunk);
      BlockSource source(input_, start.offset);
      if (starts_at_newline(chunk)) source.owe_newline();
      RunBounds bounds;
      bounds.input_offset = start.offset;
      result = run_translation(source, tail, false, diagnostics, line, bounds);
      held.push_back({&tail, 0});
      break;
    }
    ZELK_ASSERT(slot.next_region > chunk);
    held.push_back({&slot.out, arena_.mapped() ? (chunk + 1) * arena_.each() : 0});
    kept_to = chunk + 1;
    if (slot.result.output_at_diagnostic != UINT64_MAX) {
      (void)diagnostics.write(slot.diagnostics.text.data(), slot.diagnostics.text.size());
      result.accepted = false;
      result.error = std::move(slot.result.error);
      break;
    }
    line = line_after(line, slot.first_line, slot.result.last_line);
    {
      std::lock_guard lock(mutex_);
      written_ = slot.next_region;
    }
    chunk = slot.next_region;
  }
  end_work();
  stop();
  // What is not to be joined is given back before the room is taken.
  for (std::size_t k = kept_to; k < slots_.size(); ++k) slots_[k].out.release();
  if (arena_.mapped()) arena_.give_back(kept_to * arena_.each(), slots_.size() * arena_.each());
  pieces_.clear();
  pieces_.shrink_to_fit();
  numbers_.clear();
  JoinedCopy copy(held, room, arena_.mapped() ? &arena_ : nullptr);
  return give_to(room, copy, copiers, diagnostics, result);
}

}  // namespace

TranslationResult run_parallel(RandomAccessInput& input, OutputSink& output, OutputSink& diagnostics,
                               std::int32_t first_line, const ParallelPlan& plan, std::uint64_t& read_end) {
  unsigned threads = std::max(1U, plan.threads);
  std::size_t chunk_size = plan.chunk_size != 0 ? plan.chunk_size : default_chunk_size(input.size(), threads);
  std::unique_ptr<ParallelRun> run;
  try {
    run = std::make_unique<ParallelRun>(input, chunk_size);
    run->begin(0, first_line, true);
    if (!run->start(threads)) run.reset();
  } catch (const std::bad_alloc&) {
    run.reset();
  }
  if (!run) return run_sequential(input, output, false, diagnostics, first_line, read_end);
  return run->write(output, diagnostics, read_end);
}

TranslationResult run_parallel_into(RandomAccessInput& input, OutputRoom& room, OutputSink& diagnostics,
                                    std::int32_t first_line, const ParallelPlan& plan) {
  unsigned threads = std::max(1U, plan.threads);
  std::size_t chunk_size = plan.chunk_size != 0 ? plan.chunk_size : default_chunk_size(input.size(), threads);
  std::unique_ptr<ParallelRun> run;
  try {
    if (threads > 1) {
      run = std::make_unique<ParallelRun>(input, chunk_size);
      run->keep_all();
      run->begin(0, first_line, true);
      if (!run->start(threads)) run.reset();
    }
  } catch (const std::bad_alloc&) {
    run.reset();
  }
  if (run) return run->collect(room, diagnostics, threads);
  MemorySink alone;
  std::uint64_t read_end = 0;
  TranslationResult r = run_sequential(input, alone, false, diagnostics, first_line, read_end);
  std::vector<JoinedCopy::Held> held{{&alone, 0}};
  JoinedCopy copy(held, room, nullptr);
  return give_to(room, copy, threads, diagnostics, r);
}

struct StreamRun::Workers {
  std::unique_ptr<ParallelRun> run;
};

StreamRun::StreamRun(RandomAccessInput& input, const ParallelPlan& plan, std::uint64_t span)
    : input_(input), plan_(plan), span_(span) {}

StreamRun::~StreamRun() { close(); }

bool StreamRun::start(std::int32_t first_line) {
  ParallelRun* run = nullptr;
  try {
    auto workers = std::make_unique<Workers>();
    workers->run = std::make_unique<ParallelRun>(input_, plan_.chunk_size, span_);
    run = workers->run.get();
    // The run is told of the input from here on, while its workers are
    // made; what was told before is told to it now. The input holds at
    // least what grow() said, and begin() counts what it holds.
    std::lock_guard lock(mutex_);
    run->begin(0, first_line, false);
    if (told_ends_) run->grow(told_size_, true);
    if (told_give_up_) run->give_up();
    workers_ = std::move(workers);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bool started = false;
  try {
    started = run->start(std::max(1U, plan_.threads));
  } catch (const std::bad_alloc&) {
  }
  if (!started) close();
  return started;
}

void StreamRun::grow(std::uint64_t size, bool ends) {
  std::lock_guard lock(mutex_);
  if (workers_) {
    workers_->run->grow(size, ends);
  } else {
    told_size_ = size;
    told_ends_ = ends;
  }
}

double StreamRun::time_per_byte() {
  std::lock_guard lock(mutex_);
  return workers_ ? workers_->run->time_per_byte() : 0;
}

bool StreamRun::writer_waits() {
  std::lock_guard lock(mutex_);
  return workers_ && workers_->run->writer_waits();
}

void StreamRun::give_up() {
  std::lock_guard lock(mutex_);
  if (workers_) {
    workers_->run->give_up();
  } else {
    told_give_up_ = true;
  }
}

StreamOutcome StreamRun::write(OutputBuffer& out, OutputSink& diagnostics, ReadProgress* progress) {
  ParallelRun* run = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (workers_) run = workers_->run.get();
  }
  if (run == nullptr) {
    StreamOutcome o;
    o.kind = StreamOutcome::Kind::kAlone;
    return o;
  }
  return run->write_into(out, diagnostics, progress);
}

void StreamRun::close() {
  std::unique_ptr<Workers> workers;
  {
    std::lock_guard lock(mutex_);
    workers = std::move(workers_);
  }
  workers.reset();
}

std::uint64_t regions_shifted() { return shifted_count.load(std::memory_order_relaxed); }

}  // namespace zelk
