#include "engine/pipe_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/block_source.h"
#include "engine/parallel_run.h"
#include "engine/stream_blocks.h"
#include "engine/thread_budget.h"
#include "engine/worker_thread.h"
#include "io/descriptor.h"
#include "io/file_io.h"
#include "io/mapped_memory.h"
#include "scanner/zelk_assert.h"

namespace zelk {
namespace {

constexpr std::uint64_t kBlock = StreamBlockSource::kBlock;

// The bringer's tuning. It cannot wait for the producer's writes (a
// writer blocked inside a write wakes no poll, and the bytes not yet taken
// keep the pipe readable), so it looks at the pipe's count on a timer; and
// it cannot tell a slow producer, a stalled one and a region longer than
// the pipe apart but by the time nothing changes.
//
// New bytes worth a bring: a tee after every small write of a slow
// producer costs as much as the translation, and a bring of less than a
// chunk lets no worker begin. The bringer waits for a chunk of them (of
// 64 KiB at least, of a quarter of the pipe at most), a full pipe, the
// end, or kStallTicks looks without a change. (On a pipe of 1 MiB that is
// the chunk of 64 KiB, against which chunks of 32 KiB and 128 KiB were
// slower: zstd -dc c100.zst | zelk, 0.110 s and 0.103 s against 0.099 s,
// interleaved medians of 31 on a loaded machine.)
constexpr std::size_t kWorthALook = std::size_t{64} * 1024;
// The first wait between two looks, in nanoseconds: zstd -dc fills a pipe
// of 1 MiB in under a millisecond (1.2 GB/s on c100.txt), so a look every
// 50 us brings its bytes in pieces of about a chunk. It doubles at each
// look without a change, up to kLongestTick, so that a producer that
// stalls costs a look a millisecond; a bring, or room made in a full pipe
// by the writer, sets it back.
constexpr long kFirstTick = 50'000;
constexpr long kLongestTick = 1'000'000;
// Looks without a change after which the producer is taken to have
// stalled, some 4.5 ms: then the bytes it left are brought, however few,
// and when the workers have less than two chunks left the run is given
// up to one thread, whose translations come as soon as the bytes do (a
// producer that pauses for milliseconds: pipe_program's paused producers,
// fault_test's trickle).
constexpr int kStallTicks = 8;
// Looks without a change while the writer waits for its region after
// which the run is given up, some 36 ms: a region that the pipe and the
// ring hold takes a few milliseconds at most to translate, so the writer
// waits for one that needs more bytes than they hold (a literal longer
// than the pipe: pipe_program's long literals and comments).
constexpr int kStuckTicks = 40;
// A producer slower than one thread's translation is left to one thread,
// whose translations come no later and which costs no workers: its pace
// is measured over periods of kPacePeriod (long against the ticks, short
// against a slow producer's run), and it is slow when it brought less in
// a period than the workers translate in kSlowPace of it, by their
// processor time per byte.
constexpr auto kPacePeriod = std::chrono::milliseconds(50);
constexpr double kSlowPace = 0.9;

// The bytes of the input brought from the pipe, at the offsets of the
// whole input, in a ring: the bringer writes past size() while the workers
// read before it. It never writes over the bytes from keep_from on (the
// start of the first region not written), which are all that anyone reads
// again. A read past size() waits for the bytes, the end, or stop_waiting().
class HeldRing final : public RandomAccessInput {
 public:
  bool allocate(std::size_t size) { return ring_.map(size); }
  std::size_t capacity() const { return ring_.size(); }
  std::uint64_t size() const override { return end_.load(std::memory_order_acquire); }

  InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override {
    if (offset >= limit_) return {};
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - offset));
    std::uint64_t end = end_.load(std::memory_order_acquire);
    if (end < offset + size && !ended_.load(std::memory_order_acquire)) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      arrived_.wait(lock, [&] {
        end = end_.load(std::memory_order_relaxed);
        return end >= offset + size || ended_.load(std::memory_order_relaxed) || stopped_;
      });
      --waiting_;
      if (end < offset + size && !ended_.load(std::memory_order_relaxed)) return {0, true};
    }
    if (offset >= end) return {};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - offset));
    // The bytes before end - capacity() are written over.
    ZELK_ASSERT(end - offset <= ring_.size());
    const auto at = static_cast<std::size_t>(offset % ring_.size());
    const std::size_t first = std::min(n, ring_.size() - at);
    std::memcpy(destination, ring_.data() + at, first);
    std::memcpy(destination + first, ring_.data(), n - first);
    return {n, false};
  }
  void stop_waiting() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    arrived_.notify_all();
  }

  // The bringer's: where the bytes from `offset` on go, and how many fit
  // before the ring wraps.
  char* place(std::uint64_t offset, std::size_t& room) {
    const auto at = static_cast<std::size_t>(offset % ring_.size());
    room = std::min(room, ring_.size() - at);
    return ring_.data() + at;
  }
  // The bytes up to `end` are there, and the input ends with them when
  // `ends`.
  void publish(std::uint64_t end, bool ends) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      end_.store(end, std::memory_order_release);
      if (ends) ended_.store(true, std::memory_order_release);
      wake = waiting_ != 0;
    }
    if (wake) arrived_.notify_all();
  }
  // The bringer's, while the pipe is empty: takes the pages of the next
  // `size` bytes of the ring past `held` (the bytes held) that nothing has
  // written yet, so that the first brings, which the first regions wait
  // for, do not wait on page faults (some 0.35 ms a MiB). False when all
  // those before the ring first wraps are taken, or bytes are held past
  // them.
  bool warm(std::uint64_t held, std::size_t size) {
    constexpr std::size_t kPage = 4096;
    if (held > warmed_ || warmed_ >= ring_.size()) return false;
    const std::size_t end = std::min(ring_.size(), warmed_ + size);
    for (; warmed_ < end; warmed_ += kPage) ring_.data()[warmed_] = 0;
    return true;
  }
  // Reads are cut at `end`; UINT64_MAX: not cut. Only while nobody else reads.
  void limit(std::uint64_t end) { limit_ = end; }
  // Keeps only the bytes from `from` to `to` (which are held), in a ring
  // of their size, and gives the rest of the memory back; where memory for
  // them cannot be had, keeps everything. Only once the bringer has ended
  // and while nobody reads.
  void keep(std::uint64_t from, std::uint64_t to) {
    MappedMemory kept;
    if (!kept.map(static_cast<std::size_t>(to - from))) return;
    for (std::uint64_t at = from; at < to; ++at) {
      kept.data()[static_cast<std::size_t>(at % kept.size())] =
          ring_.data()[static_cast<std::size_t>(at % ring_.size())];
    }
    ring_.swap(kept);
    end_.store(std::min(end_.load(std::memory_order_relaxed), to), std::memory_order_release);
  }

 private:
  // Mapped apart from the allocator's and left as the system gives it:
  // its pages are taken by the bringer while the pipe is still empty
  // (warm()) or as it first writes them. A std::vector of 2 MiB was
  // zeroed, a page fault at a time, before the bringer began: 0.7 ms of
  // the 2.5 ms before the first region was written, from zstd -dc of the
  // first 20 MB of c100.txt. (Huge pages took 0.06 ms, but 4.5 ms every
  // other time on a loaded machine.)
  MappedMemory ring_;
  std::size_t warmed_ = 0;  // the bringer's: warm() took the pages before it
  std::uint64_t limit_ = UINT64_MAX;
  std::atomic<std::uint64_t> end_{0};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;  // guards the three below, and the changes of end_ and ended_
  std::condition_variable arrived_;
  unsigned waiting_ = 0;
  bool stopped_ = false;
};

// From `start` on, the held bytes up to where the pipe has been taken
// (`taken`, the end of a read), then the pipe itself, in the reads of a
// sequential reader, whose read that holds the byte at `start` ends at
// `first_end` (ReadPoint).
class HeldThenPipe final : public InputSource {
 public:
  HeldThenPipe(HeldRing& held, std::uint64_t start, int fd, std::uint64_t taken, bool newline_first,
               std::uint64_t first_end)
      : held_(held),
        region_(held, start, first_end),
        pipe_(fd, start > taken ? static_cast<std::size_t>(start - taken) : 0,
              first_end > taken ? static_cast<std::size_t>(first_end - taken) : 0),
        taken_(taken),
        on_pipe_(start >= taken) {
    if (newline_first && start < taken) region_.owe_newline();
    held_.limit(taken);
  }
  ~HeldThenPipe() override { held_.limit(UINT64_MAX); }
  HeldThenPipe(const HeldThenPipe&) = delete;
  HeldThenPipe& operator=(const HeldThenPipe&) = delete;

  Result read(char* destination, std::size_t room) override {
    if (!on_pipe_) {
      Result r = region_.read(destination, room);
      if (r.got != 0 || r.failed) return r;
      on_pipe_ = true;
    }
    return pipe_.read(destination, room);
  }
  std::uint64_t read_end() const { return on_pipe_ ? taken_ + pipe_.read_end() : region_.read_end(); }

 private:
  HeldRing& held_;
  BlockSource region_;
  StreamBlockSource pipe_;
  std::uint64_t taken_;
  bool on_pipe_;
};

class PipeRun final : public ReadProgress {
 public:
  PipeRun(int fd, OutputSink& output, OutputSink& diagnostics)
      : fd_(fd), output_(output), diagnostics_(diagnostics) {}

  // Widens the pipe and makes the private one; false when the pipe cannot
  // be used.
  bool open();
  // Translates on several threads into `out`; nothing when the threads
  // cannot be had, before anything has been read.
  std::optional<TranslationResult> run(std::int32_t first_line, unsigned threads, std::size_t chunk_size,
                                       std::optional<OutputBuffer>& out);
  // After each region written, its blocks are taken from the pipe, which
  // makes room for the producer while the workers translate on.
  void read_to(std::uint64_t read_end, std::uint64_t next_start) override {
    take_held_to(read_end);
    // Regions are written in order, each from bytes held: keep_from only
    // moves on, and never past what the ring holds.
    ZELK_ASSERT(next_start >= keep_from_.load(std::memory_order_relaxed) && next_start <= held_.size());
    keep_from_.store(next_start, std::memory_order_release);
    // The producer writes on into the room made: the bringer, which waits
    // for it, looks again at once rather than at the end of its tick.
    if (room_wanted_.exchange(false, std::memory_order_acq_rel)) wake_bringer();
  }

 private:
  // The bringer's thread: brings the pipe's bytes into held_ as they come
  // and tells the run, until the input ends or the writer stops it. It
  // waits for kWorthALook new bytes, or a full pipe, or the end; it gives
  // the run up when nothing has changed for a few ticks of its timer and
  // the workers have little to do (a slow producer, whose translations
  // would come later than from one thread), or for longer while the writer
  // waits (a region needs more bytes than the pipe and the ring hold, or
  // the producer stalls).
  static void feed_on(void* run) { static_cast<PipeRun*>(run)->feed(); }
  void feed();
  // What a look at the pipe saw, in offsets of the input.
  struct Look {
    bool hung_up = false;  // the producer has gone: the count is final
    std::size_t in_pipe = 0;
    std::uint64_t taken = 0;     // taken_
    std::uint64_t pipe_end = 0;  // where the pipe's bytes end
    std::uint64_t held = 0;      // held_.size()
    std::uint64_t keep_from = 0;
  };
  // Looks at the pipe; nothing when it cannot be looked at.
  std::optional<Look> look();
  // The producer's pace, against the workers' (kPacePeriod).
  class Pace {
   public:
    explicit Pace(std::uint64_t held) : held_(held) {}
    // Whether, at the end of a period, the producer brought fewer bytes
    // in it than the workers translate, at `per_byte` nanoseconds each,
    // in kSlowPace of it; `held`: the bytes brought so far.
    bool slow(std::uint64_t held, double per_byte);

   private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t held_;
  };
  // What the bringer does after a look, `unchanged` looks in a row having
  // seen the same pipe.
  enum class Step {
    kBring,        // the new bytes, as many as fit
    kEnd,          // the input ends with the bytes held
    kGiveUp,       // to the run alone: the producer is slow or stalls
    kWait,         // for the producer
    kWaitForRoom,  // for the writer to make room in a full pipe or ring
  };
  Step next_step(const Look& look, int unchanged) const;
  // Tells the stream run that the input holds `end` bytes, and ends there
  // when `ends`.
  void tell(std::uint64_t end, bool ends);
  // Brings the pipe's bytes past held_ into it, as many as fit, and tells
  // the stream run of them; false when the pipe cannot be looked at.
  // `pipe_end`: where the pipe's bytes end.
  bool bring(std::uint64_t& pipe_end);
  // Waits `ns` nanoseconds (-1: until the pipe is readable), or until the
  // writer wakes the bringer; whether it did.
  bool pause(long ns);
  void wake_bringer();
  void stop_feeding();
  // Takes the pipe's bytes up to `offset`, or to its end.
  void take_to(std::uint64_t offset);
  // Splices `size` bytes of the pipe `fd` to /dev/null, fewer at its end
  // or after a failure; how many.
  std::size_t discard(int fd, std::size_t size);
  // Takes the pipe's bytes up to `read_end`, where a sequential reader's
  // read ends, as far as they are held: the pipe's bytes from taken_ on
  // are those not yet taken. The rest is taken later.
  void take_held_to(std::uint64_t read_end) { take_to(std::min(read_end, held_.size())); }
  // Translates alone from `start` to the end, reading the pipe, after the
  // output that `out` holds, which it takes over (`out` is reset); `reads`:
  // where a sequential reader's reads stand at `start`.
  TranslationResult alone(std::uint64_t start, std::int32_t line, bool newline_first,
                          std::optional<OutputBuffer>& out, const ReadPoint& reads = {});

  // Who owns what: the writer (the calling thread) all but these: held_'s
  // bytes (written by the bringer, read by all; HeldRing), taken_ and the
  // pipe's head (pipe_mutex_), keep_from_ (the writer's, read by the
  // bringer), stop_ and wake_ (the writer's, read by the bringer),
  // room_wanted_ (either's), and the bringer's own (its thread's while it
  // runs).
  int fd_;
  OutputSink& output_;
  OutputSink& diagnostics_;
  Descriptor peek_read_;   // the bringer's
  Descriptor peek_write_;  // the bringer's
  Descriptor null_;
  Descriptor wake_read_;  // stop_feeding() writes to wake_write_
  Descriptor wake_write_;
  std::size_t capacity_ = 0;  // bytes the pipe holds
  std::size_t worth_ = 0;     // new bytes worth bringing
  std::size_t chunk_size_ = 0;
  std::mutex pipe_mutex_;    // the pipe's head moves only under it: tee and the takes
  std::uint64_t taken_ = 0;  // bytes taken from the pipe, under pipe_mutex_
  std::atomic<std::uint64_t> keep_from_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> room_wanted_{false};  // the bringer waits for room: a wake is due
  StreamRun* stream_ = nullptr;           // set before the bringer starts
  HeldRing held_;
};

bool PipeRun::open() {
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  // A pipe that does not block would make the reads of whole blocks fail
  // where the producer is only slow.
  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return false;
  long most = 1 << 20;
  if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
    long n = 0;
    if (std::fscanf(f, "%ld", &n) == 1 && n > 0) most = n;
    (void)std::fclose(f);
  }
  int have = fcntl(fd_, F_GETPIPE_SZ);
  // Above pipe-max-size an unprivileged user gets EPERM, and beyond the
  // per-user quota too: try smaller sizes down to what is needed.
  for (long size = most; have < size && size >= static_cast<long>(kSmallestPipe); size /= 2) {
    if (fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) break;
  }
  have = fcntl(fd_, F_GETPIPE_SZ);
  if (have < static_cast<int>(kSmallestPipe)) return false;
  capacity_ = static_cast<std::size_t>(have);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  peek_read_.reset(ends[0]);
  peek_write_.reset(ends[1]);
  if (fcntl(peek_write_.get(), F_SETPIPE_SZ, have) < have) return false;
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wake_read_.reset(ends[0]);
  wake_write_.reset(ends[1]);
  null_.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_.get() < 0) return false;
  // tee refuses what is not a pipe (EINVAL); an empty pipe gives EAGAIN.
  ssize_t t = tee(fd_, peek_write_.get(), 1, SPLICE_F_NONBLOCK);
  if (t < 0 && errno != EAGAIN) return false;
  if (t > 0) {
    char byte;
    if (read_some(peek_read_.get(), &byte, 1).got != 1) return false;
  }
  // The ring holds what the pipe does and as much again, so that the
  // bytes of the regions being written, before the pipe's, rarely keep the
  // bringer waiting.
  return held_.allocate(2 * capacity_);
}

bool PipeRun::pause(long ns) {
  pollfd p[2] = {{wake_read_.get(), POLLIN, 0}, {fd_, POLLIN, 0}};
  if (ns < 0) {
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
  } else {
    timespec wait{0, ns};
    (void)ppoll(p, 1, &wait, nullptr);
  }
  if ((p[0].revents & POLLIN) == 0) return false;
  // The wakes so far, each a byte; the pipe does not block.
  char bytes[64];
  while (read(wake_read_.get(), bytes, sizeof bytes) > 0) {
  }
  room_wanted_.store(false, std::memory_order_relaxed);
  return true;
}

void PipeRun::wake_bringer() {
  const char byte = 0;
  (void)!write(wake_write_.get(), &byte, 1);
}

void PipeRun::stop_feeding() {
  stop_.store(true, std::memory_order_release);
  wake_bringer();
}

std::optional<PipeRun::Look> PipeRun::look() {
  Look l;
  // The end is seen before the bytes are counted: once the writer has
  // gone, the count is final.
  pollfd p{fd_, POLLIN, 0};
  while (poll(&p, 1, 0) < 0 && errno == EINTR) {
  }
  l.hung_up = (p.revents & POLLHUP) != 0;
  int in_pipe = 0;
  {
    std::lock_guard lock(pipe_mutex_);
    if (ioctl(fd_, FIONREAD, &in_pipe) != 0 || in_pipe < 0) return std::nullopt;
    l.taken = taken_;
  }
  l.in_pipe = static_cast<std::size_t>(in_pipe);
  l.pipe_end = l.taken + l.in_pipe;
  l.held = held_.size();
  l.keep_from = keep_from_.load(std::memory_order_acquire);
  return l;
}

bool PipeRun::Pace::slow(std::uint64_t held, double per_byte) {
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kPacePeriod) return false;
  const double elapsed = std::chrono::duration<double, std::nano>(now - start_).count();
  const std::uint64_t brought = held - held_;
  start_ = now;
  held_ = held;
  return per_byte > 0 && static_cast<double>(brought) * per_byte < kSlowPace * elapsed;
}

PipeRun::Step PipeRun::next_step(const Look& l, int unchanged) const {
  const std::uint64_t fresh = l.pipe_end > l.held ? l.pipe_end - l.held : 0;
  const bool ring_full = l.held - l.keep_from >= held_.capacity();
  const bool pipe_full = l.in_pipe + kBlock > capacity_;
  if (fresh != 0 && !ring_full && (l.hung_up || pipe_full || fresh >= worth_ || unchanged >= kStallTicks))
    return Step::kBring;
  if (l.hung_up && fresh == 0) return Step::kEnd;
  // A slow producer: the workers would soon only wait.
  if (unchanged >= kStallTicks && l.held - l.keep_from < 2 * std::uint64_t{chunk_size_}) return Step::kGiveUp;
  if (unchanged >= kStuckTicks && stream_->writer_waits()) return Step::kGiveUp;
  // Only the writer makes room, in a full pipe or ring, and it says so.
  return fresh == 0 && (pipe_full || ring_full) ? Step::kWaitForRoom : Step::kWait;
}

void PipeRun::tell(std::uint64_t end, bool ends) {
  if (ends) held_.publish(end, true);
  stream_->grow(end, ends);
}

void PipeRun::feed() {
  Pace pace(held_.size());
  long tick = kFirstTick;
  int unchanged = 0;
  std::uint64_t last_end = UINT64_MAX;
  std::uint64_t last_taken = UINT64_MAX;
  while (!stop_.load(std::memory_order_acquire)) {
    std::optional<Look> l = look();
    if (!l) break;
    if (pace.slow(l->held, stream_->time_per_byte()) && !l->hung_up) break;
    // An empty pipe is waited on, once the ring's first pages are taken;
    // the count of a pipe that holds bytes is looked at again on the timer.
    if (l->in_pipe == 0 && !l->hung_up) {
      if (!held_.warm(l->held, kWorthALook)) (void)pause(-1);
      continue;
    }
    unchanged = l->pipe_end == last_end && l->taken == last_taken ? unchanged + 1 : 0;
    last_end = l->pipe_end;
    last_taken = l->taken;
    const Step step = next_step(*l, unchanged);
    if (step == Step::kBring) {
      std::uint64_t pipe_end = l->pipe_end;
      if (!bring(pipe_end)) break;
      const bool ends = l->hung_up && held_.size() == pipe_end;
      tell(held_.size(), ends);
      if (ends) return;
      tick = kFirstTick;
      continue;
    }
    if (step == Step::kEnd) {
      tell(l->held, true);
      return;
    }
    if (step == Step::kGiveUp) break;
    if (step == Step::kWaitForRoom) room_wanted_.store(true, std::memory_order_release);
    if (pause(tick)) {
      tick = kFirstTick;
    } else if (unchanged != 0) {
      tick = std::min(2 * tick, kLongestTick);
    }
  }
  if (!stop_.load(std::memory_order_acquire)) stream_->give_up();
}

bool PipeRun::bring(std::uint64_t& pipe_end) {
  // tee copies the pipe's bytes from its start, taken_; those already
  // held are dropped from the copy, and so are those that do not fit in
  // the ring. tee(2) and splice(2) move bytes between descriptors, not
  // into memory, so they are not file_io's: their loops here make them
  // again after a signal themselves.
  const std::uint64_t held = held_.size();
  std::size_t copied = 0;
  std::size_t skip = 0;
  {
    std::lock_guard lock(pipe_mutex_);
    int in_pipe = 0;
    if (ioctl(fd_, FIONREAD, &in_pipe) != 0 || in_pipe <= 0) return false;
    ssize_t t = 0;
    do {
      t = tee(fd_, peek_write_.get(), static_cast<std::size_t>(in_pipe), SPLICE_F_NONBLOCK);
    } while (t < 0 && errno == EINTR);
    skip = static_cast<std::size_t>(held - taken_);
    if (t <= 0 || static_cast<std::size_t>(t) < skip) return false;
    copied = static_cast<std::size_t>(t);
    pipe_end = taken_ + copied;
  }
  const std::uint64_t keep_from = keep_from_.load(std::memory_order_acquire);
  // What the workers may still read, from keep_from on, is all in the ring.
  ZELK_ASSERT(keep_from <= held && held - keep_from <= held_.capacity());
  const std::size_t fits = static_cast<std::size_t>(held_.capacity() - (held - keep_from));
  const std::size_t wanted = std::min(copied - skip, fits);
  const std::size_t drop_after = copied - skip - wanted;
  if (discard(peek_read_.get(), skip) != skip) return false;
  // A chunk at a time, each told of at once: a worker begins on the first
  // while the rest of a full pipe is copied.
  std::uint64_t at = held;
  for (std::size_t left = wanted; left > 0;) {
    std::size_t room = std::min(left, chunk_size_);
    char* place = held_.place(at, room);
    const FileRead r = read_full(peek_read_.get(), place, room);
    if (r.got < room) return false;
    at += room;
    left -= room;
    held_.publish(at, false);
    stream_->grow(at, false);
  }
  return discard(peek_read_.get(), drop_after) == drop_after;
}

void PipeRun::take_to(std::uint64_t offset) {
  std::lock_guard lock(pipe_mutex_);
  if (taken_ < offset) taken_ += discard(fd_, static_cast<std::size_t>(offset - taken_));
}

std::size_t PipeRun::discard(int fd, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = splice(fd, nullptr, null_.get(), nullptr, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

TranslationResult PipeRun::alone(std::uint64_t start, std::int32_t line, bool newline_first,
                                 std::optional<OutputBuffer>& out, const ReadPoint& reads) {
  // The run alone must have the memory one thread has: what is held of
  // the pipe beyond the bytes it reads again, and the writer's buffer,
  // whose pending output is copied out of it, are given back first.
  // (Its reads begin at `start`.)
  held_.keep(start, std::max(start, taken_));
  std::string pending;
  std::string_view first = out->pending();
  try {
    pending.assign(first);
    out.reset();
    first = pending;
  } catch (const std::bad_alloc&) {
    // Then it stays, and the run alone starts with its bytes.
  }
  HeldThenPipe source(held_, start, fd_, taken_, newline_first, reads.end);
  RunBounds bounds;
  bounds.pending_output = first;
  bounds.input_offset = start;
  bounds.reads = reads.rule;
  return run_translation(source, output_, false, diagnostics_, line, bounds);
}

std::optional<TranslationResult> PipeRun::run(std::int32_t first_line, unsigned threads,
                                              std::size_t chunk_size, std::optional<OutputBuffer>& out) {
  ParallelPlan plan;
  plan.threads = threads;
  plan.chunk_size = chunk_size != 0 ? chunk_size : pipe_chunk_size(capacity_);
  chunk_size_ = plan.chunk_size;
  worth_ = std::max(kWorthALook, std::min(plan.chunk_size, capacity_ / 4));
  StreamRun stream(held_, plan, held_.capacity());
  stream_ = &stream;
  struct Forget {
    StreamRun*& stream;
    ~Forget() { stream = nullptr; }
  } forget{stream_};
  // The bringer starts first, so that the first bytes are brought while
  // the workers are made (the stream run keeps what it is told before it
  // starts). Without the threads, the run is one thread's, which the
  // caller makes once this run's memory is given back: the bringer has
  // only looked at the pipe.
  WorkerThread bringer;
  if (!bringer.start(&PipeRun::feed_on, this)) return std::nullopt;
  if (!stream.start(first_line)) {
    stop_feeding();
    bringer.join();
    return std::nullopt;
  }
  const StreamOutcome o = stream.write(*out, diagnostics_, this);
  stop_feeding();
  bringer.join();
  // The workers' memory is given back before a run alone.
  stream.close();
  switch (o.kind) {
    case StreamOutcome::Kind::kEnded:
      try {
        out->flush();
      } catch (const WriteFailed& w) {
        report_write_failure(diagnostics_, w.error);
        return TranslationResult{2, false};
      }
      take_to(o.read_end);
      return o.result;
    case StreamOutcome::Kind::kStopped:
      // Where a sequential reader stops: the end of its last read.
      take_to(o.read_end);
      return o.result;
    case StreamOutcome::Kind::kAlone:
      break;
  }
  if (o.read_end != 0) take_held_to(o.read_end);
  return alone(o.next_start, o.next_line, o.next_at_newline, out, o.next_reads);
}

}  // namespace

std::optional<TranslationResult> run_pipe(int fd, OutputSink& output, OutputSink& diagnostics,
                                          std::int32_t first_line, unsigned threads, std::size_t chunk_size) {
  if (threads < 2) return std::nullopt;
  std::optional<PipeRun> run;
  try {
    run.emplace(fd, output, diagnostics);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!run->open()) return std::nullopt;
  std::optional<OutputBuffer> out;
  try {
    out.emplace(output, false);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return run->run(first_line, threads, chunk_size, out);
}

}  // namespace zelk
