#include "engine/split_plan.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/processors.h"
#include "scanner/file_io.h"

namespace zelk {

namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint64_t>::max();

// A file is read in blocks of this size, small enough to stay in a
// processor's cache while it is scanned.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

// Without a chunk size given, a file is cut into about this many chunks per
// thread, so that the threads finish close together, within these bounds.
constexpr std::uint64_t kChunksPerThread = 8;
constexpr std::uint64_t kMinChunkBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{16} << 20;
// And with small parts, a chunk holds at most this many cut positions, so
// that the scans waiting to be joined stay few.
constexpr std::uint64_t kMaxCutsPerChunk = 1024;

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

std::uint64_t chunk_bytes_for(std::uint64_t size, unsigned threads, std::uint64_t part_bytes) {
  std::uint64_t chunks = std::uint64_t{threads} * kChunksPerThread;
  std::uint64_t chunk = std::clamp(size / chunks + 1, kMinChunkBytes, kMaxChunkBytes);
  if (part_bytes <= kMaxOffset / kMaxCutsPerChunk) chunk = std::min(chunk, part_bytes * kMaxCutsPerChunk);
  return chunk;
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

std::vector<Part> plan_file(int fd, std::uint64_t size, const PlanOptions& options) {
  SplitPlanner planner(options.part_bytes, options.first_line);
  if (size == 0) return planner.parts();
  unsigned threads = options.threads != 0 ? options.threads : available_processors();
  const std::uint64_t chunk =
      options.chunk_bytes != 0 ? options.chunk_bytes : chunk_bytes_for(size, threads, options.part_bytes);
  const std::uint64_t chunks = size / chunk + (size % chunk != 0);
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
  auto chunk_end = [&](std::uint64_t k) { return std::min(size, (k + 1) * chunk); };

  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, chunk)));
  std::vector<BoundaryScan> segments;
  if (threads <= 1) {
    for (std::uint64_t k = 0; k < chunks; ++k) {
      scan_chunk(fd, k * chunk, chunk_end(k), options.part_bytes, buffer, segments);
      for (const BoundaryScan& s : segments) planner.add(s);
    }
    return planner.parts();
  }

  // The threads scan chunks in order of their offsets, at most `window`
  // ahead of the join, which takes them in order as they are done.
  const std::uint64_t window = std::uint64_t{threads} * kChunksPerThread;
  struct Slot {
    std::vector<BoundaryScan> segments;
    bool done = false;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(window));
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t next = 0;    // the next chunk to be scanned
  std::uint64_t joined = 0;  // chunks joined
  bool stop = false;
  std::exception_ptr failure;

  auto work = [&] {
    std::vector<unsigned char> own_buffer(buffer.size());
    std::vector<BoundaryScan> own_segments;
    for (;;) {
      std::uint64_t k = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next == chunks || next < joined + window; });
        if (stop || next == chunks) return;
        k = next++;
      }
      try {
        scan_chunk(fd, k * chunk, chunk_end(k), options.part_bytes, own_buffer, own_segments);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        changed.notify_all();
        return;
      }
      {
        std::lock_guard lock(mutex);
        Slot& slot = slots[static_cast<std::size_t>(k % window)];
        slot.segments.swap(own_segments);
        slot.done = true;
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  // However the join ends, the threads are stopped and waited for.
  struct Stopper {
    std::vector<std::thread>& pool;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~Stopper() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (std::thread& t : pool) t.join();
    }
  } stopper{pool, mutex, changed, stop};
  try {
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // As many threads as could be had; with none, the chunks are scanned
    // here.
  }
  for (std::uint64_t k = 0; k < chunks; ++k) {
    if (pool.empty()) {
      scan_chunk(fd, k * chunk, chunk_end(k), options.part_bytes, buffer, segments);
    } else {
      std::unique_lock lock(mutex);
      Slot& slot = slots[static_cast<std::size_t>(k % window)];
      changed.wait(lock, [&] { return stop || slot.done; });
      if (stop) break;
      segments.swap(slot.segments);
      slot.done = false;
      ++joined;
      lock.unlock();
      changed.notify_all();
    }
    for (const BoundaryScan& s : segments) planner.add(s);
  }
  {
    std::lock_guard lock(mutex);
    if (failure) std::rethrow_exception(failure);
  }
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
