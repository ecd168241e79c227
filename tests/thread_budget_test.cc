// The threads and the chunk size of every path, worked out by hand from
// the rules: the processors as the cap, the processor left to the writer
// and to the processes of a pipeline, the size below which one thread
// translates, the bounds of each chunk size.
#include "engine/thread_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zelk {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;

struct Case {
  const char* what;
  InputKind kind;
  std::uint64_t size;
  unsigned threads;  // asked for
  std::uint64_t chunk_size;
  unsigned processors;
  bool in_pipeline;
  bool output_to_pipe;
  bool line_buffered;
  unsigned want_threads;
  std::uint64_t want_chunk;
};

TEST(ThreadBudgetTest, EachPathAsTheRulesSay) {
  constexpr InputKind kFile = InputKind::kFile;
  constexpr InputKind kMemory = InputKind::kMemory;
  constexpr InputKind kPipe = InputKind::kPipe;
  const Case cases[] = {
      // A file: a processor left to the writer, and one more to the
      // reader of a pipe in a pipeline; chunks of size / (8 * threads)
      // within 64 KiB and 256 KiB.
      {"file by default", kFile, 100 * kMiB, 0, 0, 15, false, false, false, 14, 256 * kKiB},
      {"file into a pipeline's pipe", kFile, 100 * kMiB, 0, 0, 15, true, true, false, 13, 256 * kKiB},
      {"file in a pipeline, not to a pipe", kFile, 100 * kMiB, 0, 0, 15, true, false, false, 14, 256 * kKiB},
      {"file to a pipe, not in a pipeline", kFile, 100 * kMiB, 0, 0, 15, false, true, false, 14, 256 * kKiB},
      {"file, chunks between the bounds", kFile, 14 * 8 * 100000, 0, 0, 15, false, false, false, 14, 100000},
      {"file, the smallest chunks", kFile, 2 * kMiB, 0, 0, 15, false, false, false, 14, 64 * kKiB},
      {"file, count asked", kFile, 100 * kMiB, 4, 0, 15, true, true, false, 4, 256 * kKiB},
      {"file, more asked than processors", kFile, 100 * kMiB, 32, 0, 15, false, false, false, 15, 256 * kKiB},
      {"file, one asked", kFile, 100 * kMiB, 1, 0, 15, false, false, false, 1, 0},
      {"file below 1 MiB", kFile, kMiB - 1, 0, 0, 15, false, false, false, 1, 0},
      {"file at 1 MiB", kFile, kMiB, 0, 0, 15, false, false, false, 14, 64 * kKiB},
      {"small file, chunk asked", kFile, 1000, 0, 100, 15, false, false, false, 14, 100},
      {"file to a terminal", kFile, 100 * kMiB, 0, 0, 15, false, false, true, 1, 0},
      {"file, one processor", kFile, 100 * kMiB, 0, 0, 1, false, false, false, 1, 0},
      {"file, two processors", kFile, 100 * kMiB, 0, 0, 2, true, true, false, 2, 256 * kKiB},
      {"file, three processors", kFile, 100 * kMiB, 0, 0, 3, true, true, false, 2, 256 * kKiB},
      {"file, four processors", kFile, 100 * kMiB, 0, 0, 4, true, true, false, 2, 256 * kKiB},
      // Memory: every thread translates, the calling one too.
      {"memory by default", kMemory, 100 * kMiB, 0, 0, 15, true, true, false, 15, 256 * kKiB},
      {"memory below 1 MiB", kMemory, kMiB - 1, 0, 0, 15, false, false, false, 1, 0},
      {"small memory, chunk asked", kMemory, 1000, 0, 100, 15, false, false, false, 15, 100},
      {"memory, more asked than processors", kMemory, 100 * kMiB, 20, 0, 15, false, false, false, 15,
       256 * kKiB},
      // A pipe: at most 8 by default, a processor left to the writer, or
      // two in a pipeline; chunks of a sixteenth of the pipe, 16 KiB at
      // least; its size does not matter to the count.
      {"pipe by default", kPipe, kMiB, 0, 0, 15, false, false, false, 8, 64 * kKiB},
      {"pipe in a pipeline", kPipe, kMiB, 0, 0, 15, true, false, false, 8, 64 * kKiB},
      {"pipe, size not known", kPipe, 0, 0, 0, 15, false, false, false, 8, 16 * kKiB},
      {"small pipe", kPipe, 64 * kKiB, 0, 0, 15, false, false, false, 8, 16 * kKiB},
      {"pipe, three processors", kPipe, kMiB, 0, 0, 3, false, false, false, 2, 64 * kKiB},
      {"pipe in a pipeline, four processors", kPipe, kMiB, 0, 0, 4, true, false, false, 2, 64 * kKiB},
      {"pipe in a pipeline, three processors", kPipe, kMiB, 0, 0, 3, true, false, false, 3, 64 * kKiB},
      {"pipe, two processors", kPipe, kMiB, 0, 0, 2, false, false, false, 2, 64 * kKiB},
      {"pipe, count asked above 8", kPipe, kMiB, 12, 0, 15, true, false, false, 12, 64 * kKiB},
      {"pipe, more asked than processors", kPipe, kMiB, 20, 0, 15, false, false, false, 15, 64 * kKiB},
      {"pipe, chunk asked", kPipe, kMiB, 0, 1000, 15, false, false, false, 8, 1000},
      {"pipe, one asked", kPipe, kMiB, 1, 0, 15, false, false, false, 1, 0},
      {"pipe to a terminal", kPipe, kMiB, 0, 0, 15, false, false, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Demand d;
    d.kind = c.kind;
    d.size = c.size;
    d.threads = c.threads;
    d.chunk_size = c.chunk_size;
    d.processors = c.processors;
    d.in_pipeline = c.in_pipeline;
    d.output_to_pipe = c.output_to_pipe;
    d.line_buffered = c.line_buffered;
    const ThreadBudget b = thread_budget(d);
    EXPECT_EQ(b.threads, c.want_threads);
    EXPECT_EQ(b.chunk_size, c.want_chunk);
  }
}

// zelk-split's scan: the count asked is taken as it is, never more threads
// than chunks; chunks of size / (8 * threads) + 1 within 1 MiB and 16 MiB,
// and of at most 1024 parts.
TEST(ThreadBudgetTest, TheScanOfTheSplitPlanner) {
  struct ScanCase {
    std::uint64_t size;
    unsigned threads;
    std::uint64_t chunk_size;
    std::uint64_t part_bytes;
    unsigned want_threads;
    std::uint64_t want_chunk;
  };
  const ScanCase cases[] = {
      {1024 * kMiB, 0, 0, 64 * kMiB, 15, 1024 * kMiB / 120 + 1},
      {1024 * kMiB, 32, 0, 64 * kMiB, 32, 1024 * kMiB / 256 + 1},
      {4096 * kMiB, 0, 0, 64 * kMiB, 15, 16 * kMiB},
      {3 * kMiB, 0, 0, 64 * kMiB, 3, kMiB},
      {100 * kMiB, 0, 0, 1000, 15, 1024000},
      {10000, 0, 4096, 64 * kMiB, 3, 4096},
      {0, 0, 0, 64 * kMiB, 1, 0},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.threads << " threads asked");
    Demand d;
    d.kind = InputKind::kScan;
    d.size = c.size;
    d.threads = c.threads;
    d.chunk_size = c.chunk_size;
    d.part_bytes = c.part_bytes;
    d.processors = 15;
    const ThreadBudget b = thread_budget(d);
    EXPECT_EQ(b.threads, c.want_threads);
    EXPECT_EQ(b.chunk_size, c.want_chunk);
  }
}

}  // namespace
}  // namespace zelk
