#include "engine/split_plan.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/thread_budget.h"
#include "io/file_io.h"

namespace zelk {

namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint64_t>::max();

// A file is read in blocks of this size, small enough to stay in a
// processor's cache while it is scanned.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// Reads exactly `size` bytes at `offset`.
void read_exactly(int fd, unsigned char* destination, std::size_t size, std::uint64_t offset) {
  const FileRead r = read_at(fd, destination, size, offset);
  if (r.error != 0) throw std::system_error(r.error, std::generic_category());
  if (r.got < size) throw ShortFile();
}

// Scans the bytes of [begin, end) of the file, as one segment after another,
// a new one at every cut position.
void scan_chunk(int fd, std::uint64_t begin, std::uint64_t end, std::uint64_t part_bytes,
                std::vector<unsigned char>& buffer, std::vector<BoundaryScan>& segments) {
  segments.clear();
  BoundaryScan scan;
  std::uint64_t cut = next_cut_position(begin, part_bytes);
  std::uint64_t position = begin;
  while (position < end) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - position));
    read_exactly(fd, buffer.data(), size, position);
    const unsigned char* bytes = buffer.data();
    std::size_t left = size;
    while (left > 0) {
      if (position == cut) {
        segments.push_back(scan);
        scan = BoundaryScan();
        cut = next_cut_position(position, part_bytes);
      }
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, cut - position));
      scan.feed(bytes, n);
      bytes += n;
      left -= n;
      position += n;
    }
  }
  segments.push_back(scan);
}

}  // namespace

std::uint64_t next_cut_position(std::uint64_t offset, std::uint64_t part_bytes) {
  // The multiples m * part_bytes after offset + 1, less one.
  if (offset == kMaxOffset) return kMaxOffset;
  std::uint64_t m = (offset + 1) / part_bytes + 1;
  if (m > kMaxOffset / part_bytes) return kMaxOffset;
  return m * part_bytes - 1;
}

SplitPlanner::SplitPlanner(std::uint64_t part_bytes, std::int32_t first_line)
    : part_bytes_(part_bytes), first_line_(first_line), chain_(first_line) {}

bool SplitPlanner::add(const BoundaryScan& segment) {
  if (segment.size() == 0) return false;
  // A cut position, one byte before a multiple of the part size: the first
  // boundary after it is the first at or after the multiple.
  if ((chain_.offset() + 1) % part_bytes_ == 0) pending_ = true;
  const std::optional<StatementBoundary> first = chain_.add(segment);
  if (!pending_ || !first) return false;
  ends_.push_back(*first);
  pending_ = false;
  return true;
}

std::vector<Part> SplitPlanner::parts() const {
  std::vector<Part> parts;
  Part part{0, 0, first_line_};
  for (const StatementBoundary& end : ends_) {
    if (end.offset == chain_.offset()) break;  // at the very end: nothing follows
    part.length = end.offset - part.offset;
    parts.push_back(part);
    const ResumePoint next = resume_point(end);
    part.offset = next.offset;
    part.line = next.line;
  }
  part.length = chain_.offset() - part.offset;
  parts.push_back(part);
  return parts;
}

namespace {

// The chunks of a file, scanned on threads in order of their offsets, at
// most kChunksPerThread a thread ahead of the join, which takes them in
// order as they are done. However the join ends, the destructor stops the
// threads and waits for them.
class ChunkScanners {
 public:
  // The chunks are [k * chunk, min(size, (k + 1) * chunk)) for k below
  // `chunks`; each thread reads with a buffer of `buffer_bytes`. Starts as
  // many of `threads` threads as it can have, maybe none.
  ChunkScanners(int fd, std::uint64_t size, std::uint64_t chunk, std::uint64_t chunks,
                std::uint64_t part_bytes, std::size_t buffer_bytes, unsigned threads)
      : fd_(fd),
        size_(size),
        chunk_(chunk),
        chunks_(chunks),
        part_bytes_(part_bytes),
        buffer_bytes_(buffer_bytes),
        window_(std::uint64_t{threads} * kChunksPerThread),
        slots_(static_cast<std::size_t>(window_)) {
    try {
      for (unsigned i = 0; i < threads; ++i) pool_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // As many threads as could be had.
    } catch (...) {
      stop_and_join();  // the destructor does not run for a constructor that throws
      throw;
    }
  }
  ChunkScanners(const ChunkScanners&) = delete;
  ChunkScanners& operator=(const ChunkScanners&) = delete;
  ~ChunkScanners() { stop_and_join(); }

  // Whether no thread could be started: the caller then scans the chunks.
  bool empty() const { return pool_.empty(); }

  // Waits for chunk k, the one after the last taken, and swaps its scans
  // into `segments`; false when a thread has failed instead.
  bool take(std::uint64_t k, std::vector<BoundaryScan>& segments) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[static_cast<std::size_t>(k % window_)];
    changed_.wait(lock, [&] { return stop_ || slot.done; });
    if (stop_) return false;
    segments.swap(slot.segments);
    slot.done = false;
    ++joined_;
    lock.unlock();
    changed_.notify_all();
    return true;
  }

  // Throws what a thread failed with, if one did.
  void rethrow() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void stop_and_join() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : pool_) t.join();
  }

  struct Slot {
    std::vector<BoundaryScan> segments;
    bool done = false;
  };

  void work() {
    std::vector<unsigned char> buffer(buffer_bytes_);
    std::vector<BoundaryScan> segments;
    for (;;) {
      std::uint64_t k = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ == chunks_ || next_ < joined_ + window_; });
        if (stop_ || next_ == chunks_) return;
        k = next_++;
      }
      try {
        scan_chunk(fd_, k * chunk_, std::min(size_, (k + 1) * chunk_), part_bytes_, buffer, segments);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
        changed_.notify_all();
        return;
      }
      {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[static_cast<std::size_t>(k % window_)];
        slot.segments.swap(segments);
        slot.done = true;
      }
      changed_.notify_all();
    }
  }

  const int fd_;
  const std::uint64_t size_;
  const std::uint64_t chunk_;
  const std::uint64_t chunks_;
  const std::uint64_t part_bytes_;
  const std::size_t buffer_bytes_;
  const std::uint64_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;   // chunk k's in slots_[k % window_]
  std::uint64_t next_ = 0;    // the next chunk to be scanned
  std::uint64_t joined_ = 0;  // chunks taken
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> pool_;  // last: started once the rest is built
};

}  // namespace

std::vector<Part> plan_file(int fd, std::uint64_t size, const PlanOptions& options) {
  SplitPlanner planner(options.part_bytes, options.first_line);
  if (size == 0) return planner.parts();
  Demand demand;
  demand.kind = InputKind::kScan;
  demand.size = size;
  demand.threads = options.threads;
  demand.chunk_size = options.chunk_bytes;
  demand.part_bytes = options.part_bytes;
  const ThreadBudget budget = thread_budget(demand);
  const std::uint64_t chunk = budget.chunk_size;
  const std::uint64_t chunks = size / chunk + (size % chunk != 0);
  const unsigned threads = budget.threads;
  auto chunk_end = [&](std::uint64_t k) { return std::min(size, (k + 1) * chunk); };

  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, chunk)));
  std::vector<BoundaryScan> segments;
  std::optional<ChunkScanners> scanners;
  if (threads > 1) scanners.emplace(fd, size, chunk, chunks, options.part_bytes, buffer.size(), threads);
  for (std::uint64_t k = 0; k < chunks; ++k) {
    if (!scanners || scanners->empty()) {
      scan_chunk(fd, k * chunk, chunk_end(k), options.part_bytes, buffer, segments);
    } else if (!scanners->take(k, segments)) {
      break;
    }
    for (const BoundaryScan& s : segments) planner.add(s);
  }
  if (scanners) scanners->rethrow();
  return planner.parts();
}

std::vector<Part> plan_stream(int fd, const PlanOptions& options, PartSink* sink) {
  SplitPlanner planner(options.part_bytes, options.first_line);
  std::vector<unsigned char> buffer(kReadBytes);
  // The newline a new part begins with, once a part has ended and bytes
  // follow it.
  bool part_ended = false;
  unsigned char shared = 0;
  auto give = [&](const unsigned char* bytes, std::size_t size) {
    if (sink == nullptr || size == 0) return;
    if (part_ended) {
      sink->next_part();
      sink->write(&shared, 1);
      part_ended = false;
    }
    sink->write(bytes, size);
  };
  for (;;) {
    const FileRead r = read_some(fd, buffer.data(), buffer.size());
    if (r.error != 0) throw std::system_error(r.error, std::generic_category());
    if (r.got == 0) break;
    const unsigned char* bytes = buffer.data();
    std::size_t left = r.got;
    while (left > 0) {
      const std::uint64_t position = planner.offset();
      auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(left, next_cut_position(position, options.part_bytes) - position));
      BoundaryScan scan;
      scan.feed(bytes, n);
      if (planner.add(scan)) {
        const auto head = static_cast<std::size_t>(planner.last_boundary() - position);
        give(bytes, head);
        part_ended = true;
        shared = bytes[head - 1];
        bytes += head;
        left -= head;
        n -= head;
      }
      give(bytes, n);
      bytes += n;
      left -= n;
    }
  }
  return planner.parts();
}

}  // namespace zelk
