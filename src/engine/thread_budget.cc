#include "engine/thread_budget.h"

#include <algorithm>
#include <limits>

#include "engine/processors.h"

namespace zelk {
namespace {

// Below this size one thread is as fast as several: starting them and
// cutting the input cost more than they save (bench/run.sh, parallel part).
constexpr std::uint64_t kParallelFrom = std::uint64_t{1} << 20;

// The chunks of zelk-split's scan are within these bounds: each thread
// reads its chunk in blocks and scans it alone, and the scans of the
// chunks are joined in order.
constexpr std::uint64_t kMinScanChunk = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxScanChunk = std::uint64_t{16} << 20;
// And with small parts, a chunk of the scan holds at most this many cut
// positions, so that the scans waiting to be joined stay few.
constexpr std::uint64_t kMaxCutsPerChunk = 1024;

std::uint64_t scan_chunk_size(std::uint64_t size, unsigned threads, std::uint64_t part_bytes) {
  const std::uint64_t chunks = std::uint64_t{threads} * kChunksPerThread;
  std::uint64_t chunk = std::clamp(size / chunks + 1, kMinScanChunk, kMaxScanChunk);
  if (part_bytes <= std::numeric_limits<std::uint64_t>::max() / kMaxCutsPerChunk)
    chunk = std::min(chunk, part_bytes * kMaxCutsPerChunk);
  return chunk;
}

}  // namespace

std::size_t default_chunk_size(std::uint64_t size, unsigned threads) {
  // Enough chunks to keep every thread busy to the end, and no larger than
  // needed: a chunk's output waits in memory for the writer.
  constexpr std::uint64_t kMin = std::uint64_t{64} * 1024;
  constexpr std::uint64_t kMax = std::uint64_t{256} * 1024;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size / (std::uint64_t{threads} * kChunksPerThread), kMin, kMax));
}

std::size_t pipe_chunk_size(std::size_t capacity) {
  return std::max(kSmallestPipeChunk, capacity / kChunksPerPipe);
}

ThreadBudget thread_budget(const Demand& demand) {
  const unsigned processors = demand.processors != 0 ? demand.processors : available_processors();
  const bool by_default = demand.threads == 0;
  ThreadBudget budget;
  budget.chunk_size = demand.chunk_size;
  if (demand.kind == InputKind::kScan) {
    if (demand.size == 0) return budget;  // nothing to scan
    const unsigned threads = by_default ? processors : demand.threads;
    if (budget.chunk_size == 0) budget.chunk_size = scan_chunk_size(demand.size, threads, demand.part_bytes);
    // No more threads than chunks.
    const std::uint64_t chunks =
        demand.size / budget.chunk_size + static_cast<std::uint64_t>(demand.size % budget.chunk_size != 0);
    budget.threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));
    return budget;
  }
  unsigned threads = by_default ? processors : std::min(demand.threads, processors);
  if (demand.line_buffered || threads < 2) return budget;
  switch (demand.kind) {
    case InputKind::kPipe:
      if (by_default) {
        if (demand.in_pipeline && threads > 3) threads -= 2;
        if (!demand.in_pipeline && threads > 2) threads -= 1;
        threads = std::min(threads, kPipeThreads);
      }
      budget.threads = threads;
      if (budget.chunk_size == 0) budget.chunk_size = pipe_chunk_size(static_cast<std::size_t>(demand.size));
      return budget;
    case InputKind::kFile:
    case InputKind::kMemory:
    case InputKind::kScan:
      break;
  }
  if (demand.chunk_size == 0 && demand.size < kParallelFrom) return budget;
  if (demand.kind == InputKind::kFile && by_default) {
    if (threads > 2) --threads;
    if (demand.in_pipeline && demand.output_to_pipe && threads > 2) --threads;
  }
  budget.threads = threads;
  if (budget.chunk_size == 0) budget.chunk_size = default_chunk_size(demand.size, threads);
  return budget;
}

}  // namespace zelk
