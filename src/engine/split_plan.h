// Where to cut an input into parts that zelk can translate one by one, on
// different machines, so that their outputs joined in order are what one
// run over the whole input gives.
//
// A part ends at a statement boundary: just after the newline of a NEWLINE
// token, where the scanner stands between statements. The boundaries are
// those of the statement-boundary analysis (scanner/statement_boundaries.h),
// which scans pieces of the input on their own, and of the chain that joins
// the pieces' scans in order (scanner/boundary_chain.h), so that a file is
// scanned on as many threads as there are processors.
//
// The parts are cut at the first boundary at or after each multiple of the
// part size. Every part after the first is a run of its own that resumes
// at the boundary that ends the part before it, one byte and one line
// early (resume_point, scanner/boundary_chain.h).
#ifndef ZELK_ENGINE_SPLIT_PLAN_H_
#define ZELK_ENGINE_SPLIT_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

#include "scanner/boundary_chain.h"
#include "scanner/statement_boundaries.h"

namespace zelk {

// The LENGTH bytes of the input from byte OFFSET, to be translated with
// `zelk -l LINE`.
struct Part {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::int32_t line = 1;

  friend bool operator==(const Part&, const Part&) = default;
};

inline constexpr std::uint64_t kDefaultPartBytes = std::uint64_t{64} << 20;

// The cut positions are the offsets one byte before each multiple of the
// part size: the first boundary a scan from such an offset finds is the
// first one at or after the multiple. Returns the first cut position after
// `offset`.
std::uint64_t next_cut_position(std::uint64_t offset, std::uint64_t part_bytes);

// Joins the scans of an input's consecutive segments, in order, into parts.
// A segment may end anywhere, but every cut position must begin one, so
// that no segment holds a cut position after its first byte.
class SplitPlanner {
 public:
  SplitPlanner(std::uint64_t part_bytes, std::int32_t first_line);

  // The scan of the segment that begins where the previous one ended.
  // Returns true when a part ends in it, at last_boundary().
  bool add(const BoundaryScan& segment);

  // The offset where the next segment begins: the bytes planned so far.
  std::uint64_t offset() const { return chain_.offset(); }
  std::uint64_t part_bytes() const { return part_bytes_; }

  // Where the last part found so far ends, just after a NEWLINE token's
  // newline; 0 before the first.
  std::uint64_t last_boundary() const { return ends_.empty() ? 0 : ends_.back().offset; }

  // The parts, for an input that ends where the last segment ended. A
  // boundary at the very end ends no part; an empty input is one empty part.
  std::vector<Part> parts() const;

 private:
  std::uint64_t part_bytes_;
  std::int32_t first_line_;
  BoundaryChain chain_;
  bool pending_ = false;  // a cut position has been passed, and no boundary since
  std::vector<StatementBoundary> ends_;
};

struct PlanOptions {
  std::uint64_t part_bytes = kDefaultPartBytes;
  std::int32_t first_line = 1;
  // The most bytes one thread scans at a time; 0: chosen from the size and
  // the number of threads (thread_budget).
  std::uint64_t chunk_bytes = 0;
  // 0: one for each processor the process may run on (thread_budget).
  unsigned threads = 0;
};

// What plan_file throws when the file ends before the size it was given:
// its size said more than it holds, or it got shorter while it was read.
class ShortFile : public std::system_error {
 public:
  ShortFile()
      : std::system_error(std::make_error_code(std::errc::io_error), "the file ended before its size") {}
};

// Plans the `size` bytes of a file open for reading on `fd`, reading it
// with pread on several threads. Throws ShortFile when it ends before `size`
// bytes, std::system_error when it cannot be read.
std::vector<Part> plan_file(int fd, std::uint64_t size, const PlanOptions& options);

// Where plan_stream puts the bytes it reads, part by part. The newline that
// two parts share is given to both.
class PartSink {
 public:
  virtual ~PartSink() = default;
  virtual void write(const unsigned char* bytes, std::size_t size) = 0;
  // The part being written is complete; the bytes that follow are the next
  // one's.
  virtual void next_part() = 0;
};

// Plans what can be read from `fd`, reading it in order on this thread;
// with a sink, hands it the bytes of each part as they are read. Throws
// std::system_error when a read fails.
std::vector<Part> plan_stream(int fd, const PlanOptions& options, PartSink* sink);

}  // namespace zelk

#endif  // ZELK_ENGINE_SPLIT_PLAN_H_
