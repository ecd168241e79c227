#include "engine/pipe_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/block_source.h"
#include "engine/parallel_run.h"
#include "engine/stream_blocks.h"
#include "scanner/file_io.h"

namespace zelk {
namespace {

constexpr std::uint64_t kBlock = StreamBlockSource::kBlock;
// A window is cut into chunks of a sixteenth of the pipe, so that every
// worker has a region in each window (bench/run.sh, parallel part: cat in |
// zelk), and of 16 KiB at least.
constexpr std::size_t kChunksPerPipe = 16;
constexpr std::size_t kSmallestChunk = std::size_t{16} * 1024;
// A pipe that cannot be widened to this is read alone: it holds too few
// chunks to keep the threads busy, and below four chunks the run would wait
// on its own writer.
constexpr std::size_t kSmallestPipe = kChunksPerPipe * kSmallestChunk;
// New bytes worth a look: a tee after every small write of a slow producer
// costs as much as the translation.
constexpr std::size_t kWorthALook = std::size_t{64} * 1024;

std::uint64_t block_end(std::uint64_t offset) { return (offset + kBlock - 1) / kBlock * kBlock; }

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) (void)close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) (void)close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The bytes of the input held in memory, from from() to size(), at the
// offsets of the whole input.
class HeldBytes final : public RandomAccessInput {
 public:
  std::uint64_t from() const { return from_; }
  std::uint64_t size() const override { return from_ + bytes_.size(); }
  InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override {
    std::uint64_t end = std::min(end_, this->size());
    if (offset < from_ || offset >= end) return {};
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - offset));
    std::memcpy(destination, bytes_.data() + (offset - from_), n);
    return {n, false};
  }
  // Reads are cut at `end`; UINT64_MAX: at size().
  void limit(std::uint64_t end) { end_ = end; }
  std::vector<char>& bytes() { return bytes_; }
  // Forgets the bytes before `offset`.
  void drop_before(std::uint64_t offset) {
    if (offset <= from_) return;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(offset - from_, bytes_.size()));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    from_ += n;
  }

 private:
  std::uint64_t from_ = 0;
  std::uint64_t end_ = UINT64_MAX;
  std::vector<char> bytes_;
};

// From `start` on, the held bytes up to where the pipe has been taken
// (`taken`, the end of a block), then the pipe itself, in the blocks of a
// sequential reader.
class HeldThenPipe final : public InputSource {
 public:
  HeldThenPipe(HeldBytes& held, std::uint64_t start, int fd, std::uint64_t taken, bool newline_first)
      : held_(held),
        region_(held, start, newline_first && start < taken),
        pipe_(fd, start > taken ? static_cast<std::size_t>(start - taken) : 0),
        taken_(taken),
        on_pipe_(start >= taken) {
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
  HeldBytes& held_;
  RegionSource region_;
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
  TranslationResult run(std::int32_t first_line, unsigned threads, std::size_t chunk_size, OutputBuffer& out);
  // After each region written, its blocks are taken from the pipe, which
  // makes room for the producer while the window is translated.
  void read_to(std::uint64_t offset) override { take_held_to(offset); }

 private:
  // Waits until the pipe holds kWorthALook bytes past the window, or is
  // nearly full, or has ended, or has not changed for a few ticks of the
  // timer (`stalled_`: a slow producer, or one blocked by a pipe whose
  // pages are taken by small writes), and brings them into the window.
  // False when the pipe cannot be looked at.
  bool look();
  bool bring(std::size_t in_pipe);
  // Takes the pipe's bytes up to `offset`, or to its end.
  void take_to(std::uint64_t offset);
  // Takes the pipe's bytes up to the end of the block that `offset` is in,
  // as far as they are held and end a block: the pipe's bytes from taken_
  // on are those of the window after it, and taken_ stays at the end of a
  // block. The rest of the block is taken later.
  void take_held_to(std::uint64_t offset) {
    take_to(std::min(block_end(offset), held_.size() / kBlock * kBlock));
  }
  // Translates alone from `start` to the end, reading the pipe.
  TranslationResult alone(std::uint64_t start, std::int32_t line, bool newline_first, OutputBuffer& out);

  // Every field is the calling thread's (the writer's), but held_, which
  // the workers read while a window runs and which changes only between
  // windows, when none works.
  int fd_;
  OutputSink& output_;
  OutputSink& diagnostics_;
  Descriptor peek_read_;
  Descriptor peek_write_;
  Descriptor null_;
  std::size_t capacity_ = 0;  // bytes the pipe holds
  std::uint64_t taken_ = 0;   // bytes taken from the pipe
  bool ended_ = false;        // the window ends where the input does
  bool stalled_ = false;
  HeldBytes held_;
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
  null_.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null_.get() < 0) return false;
  // tee refuses what is not a pipe (EINVAL); an empty pipe gives EAGAIN.
  ssize_t t = tee(fd_, peek_write_.get(), 1, SPLICE_F_NONBLOCK);
  if (t < 0 && errno != EAGAIN) return false;
  if (t > 0) {
    char byte;
    if (read_some(peek_read_.get(), &byte, 1).got != 1) return false;
  }
  try {
    held_.bytes().reserve(capacity_ + 2 * kBlock);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool PipeRun::look() {
  // The timer starts short, as a fast producer fills the pipe in a few
  // hundred microseconds, and grows while nothing comes; after kStallTicks
  // looks without a change (some milliseconds) the producer has stalled.
  constexpr int kStallTicks = 8;
  constexpr long kFirstTick = 50'000;  // ns
  constexpr long kLongestTick = 1'000'000;
  long tick = kFirstTick;
  int unchanged = 0;
  int last = -1;
  for (;;) {
    // The end is seen before the bytes are counted: once the writer has
    // gone, the count is final.
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 0) < 0 && errno == EINTR) {
    }
    bool hung_up = (p.revents & POLLHUP) != 0;
    int in_pipe = 0;
    if (ioctl(fd_, FIONREAD, &in_pipe) != 0 || in_pipe < 0) return false;
    // An empty pipe is waited on; the count of a pipe that holds bytes
    // is looked at again on the timer.
    if (in_pipe == 0 && !hung_up) {
      pollfd wait{fd_, POLLIN, 0};
      while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    unchanged = in_pipe == last ? unchanged + 1 : 0;
    last = in_pipe;
    std::uint64_t pipe_end = taken_ + static_cast<std::uint64_t>(in_pipe);
    std::uint64_t fresh = pipe_end > held_.size() ? pipe_end - held_.size() : 0;
    bool full = static_cast<std::size_t>(in_pipe) + kBlock > capacity_;
    stalled_ = unchanged >= kStallTicks;
    if (hung_up || full || stalled_ || fresh >= std::max(kWorthALook, capacity_ / 2)) {
      if (fresh != 0 && !bring(static_cast<std::size_t>(in_pipe))) return false;
      ended_ = hung_up && held_.size() == pipe_end;
      return true;
    }
    // A writer blocked in the middle of a write wakes no poll, and the
    // bytes not yet taken keep the pipe readable: look again on a short
    // timer.
    timespec pause{0, tick};
    (void)nanosleep(&pause, nullptr);
    if (unchanged != 0) tick = std::min(2 * tick, kLongestTick);
  }
}

bool PipeRun::bring(std::size_t in_pipe) {
  // tee copies the pipe's bytes from its start, taken_; those already
  // held are dropped from the copy. tee(2) and splice(2) move bytes
  // between descriptors, not into memory, so they are not file_io's: their
  // loops here make them again after a signal themselves.
  ssize_t t = 0;
  do {
    t = tee(fd_, peek_write_.get(), in_pipe, SPLICE_F_NONBLOCK);
  } while (t < 0 && errno == EINTR);
  auto copied = static_cast<std::size_t>(t);
  auto skip = static_cast<std::size_t>(held_.size() - taken_);
  if (t <= 0 || copied < skip) return false;
  copied -= skip;
  while (skip > 0) {
    ssize_t n = splice(peek_read_.get(), nullptr, null_.get(), nullptr, skip, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    skip -= static_cast<std::size_t>(n);
  }
  std::vector<char>& bytes = held_.bytes();
  std::size_t at = bytes.size();
  try {
    bytes.resize(at + copied);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const FileRead r = read_full(peek_read_.get(), bytes.data() + at, copied);
  if (r.got < copied) {
    bytes.resize(at + r.got);
    return false;
  }
  return true;
}

void PipeRun::take_to(std::uint64_t offset) {
  while (taken_ < offset) {
    ssize_t n = splice(fd_, nullptr, null_.get(), nullptr, static_cast<std::size_t>(offset - taken_), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    taken_ += static_cast<std::uint64_t>(n);
  }
}

TranslationResult PipeRun::alone(std::uint64_t start, std::int32_t line, bool newline_first,
                                 OutputBuffer& out) {
  HeldThenPipe source(held_, start, fd_, taken_, newline_first);
  // What `out` holds goes first, from the run alone's own buffer; `out`
  // is never flushed after this.
  TranslationResult r = run_translation(source, output_, false, diagnostics_, line, {out.pending(), nullptr});
  return r;
}

TranslationResult PipeRun::run(std::int32_t first_line, unsigned threads, std::size_t chunk_size,
                               OutputBuffer& out) {
  std::uint64_t origin = 0;
  std::int32_t line = first_line;
  bool at_newline = false;
  ParallelPlan plan;
  plan.threads = threads;
  plan.chunk_size = chunk_size != 0 ? chunk_size : std::max(kSmallestChunk, capacity_ / kChunksPerPipe);
  WindowRun windows(held_, plan);
  for (;;) {
    // A pipe that cannot be looked at is read alone; so is a producer
    // slower than the translation, as the threads would gain nothing and
    // its translations would come later.
    if (!look()) return alone(origin, line, at_newline, out);
    bool full = held_.size() - taken_ + kBlock > capacity_;
    if (!ended_ && !full && held_.size() - origin < 2 * plan.chunk_size) {
      if (stalled_) return alone(origin, line, at_newline, out);
      continue;
    }
    WindowOutcome o = windows.run(origin, line, ended_, out, diagnostics_, this);
    switch (o.kind) {
      case WindowOutcome::Kind::kEnded:
        try {
          out.flush();
        } catch (const WriteFailed& w) {
          report_write_failure(diagnostics_, w.error);
          return {2, false};
        }
        take_to(block_end(o.read_end));
        return o.result;
      case WindowOutcome::Kind::kStopped:
        // Where a sequential reader stops: the end of its last block.
        take_to(block_end(o.read_end));
        return o.result;
      case WindowOutcome::Kind::kAlone:
        if (o.read_end != 0) take_held_to(o.read_end);
        return alone(o.next_start, o.next_line, o.next_at_newline, out);
      case WindowOutcome::Kind::kCut:
        if (o.region == 0) {
          // No region fits in what the pipe holds: one that is longer, or
          // bytes that come slowly. Alone once the pipe can give no more.
          if (full || stalled_) return alone(origin, line, at_newline, out);
          continue;
        }
        take_held_to(o.read_end);
        origin = o.next_start;
        line = o.next_line;
        at_newline = o.next_at_newline;
        held_.drop_before(origin / kBlock * kBlock);
        break;
    }
  }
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
  return run->run(first_line, threads, chunk_size, *out);
}

}  // namespace zelk
