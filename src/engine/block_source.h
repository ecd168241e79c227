// The source that reads a random-access input from an offset on, as a
// sequential reader of the whole input would: for one thread's run, for
// each region of the parallel run, and for the bytes a pipe's run holds.
#ifndef ZELK_ENGINE_BLOCK_SOURCE_H_
#define ZELK_ENGINE_BLOCK_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/input_source.h"
#include "io/memory_sink.h"
#include "io/random_access_input.h"

namespace zelk {

// A read that went further: the bytes of output produced before it, and
// where the reads ended after it.
struct ReadMark {
  std::uint64_t produced;
  std::uint64_t read_end;
};

// Reads an input from `start` on in the reads a sequential reader of the
// whole input makes. Such a reader's read that holds the byte at `start`
// ends at `first_end`, unless a read begins at `start` itself (`first_end`
// not past it): the first read is the rest of that read, and each read
// after it as large as the scanner asks, which the read rule makes the
// sequential reader's (ReadRule), when the scanner starts from where the
// rule stood there. So read_end(), the end of the last read, is where a
// sequential reader's file offset would stand if it had stopped where this
// one stops: the scanner asks for more only when it has taken every byte
// it holds, and so asks for the next read at the same place whichever byte
// it started at.
//
// A region of the parallel run reads through it with up to three things
// more, each set before the first read:
// - owe_newline(): a region other than the first starts at a newline that
//   its chunk's scan read; when a file cut short since then no longer
//   holds it, the region still begins with it, so that the translation is
//   that of the bytes the file held up to there (which end at a statement
//   end) rather than of an empty input. The newline is no read: read_end()
//   stays where the reads ended.
// - hold(): the bytes of its chunk that the chunk's scan read already.
//   Reads of them are answered from there, and only the others from the
//   input; they are those the input gave the scan, at the same offsets, so
//   that the answers are the input's as a read at that moment gave them.
// - note_reads(): each read that goes further is noted with the bytes of
//   output produced before it: a sequential run had read as far when it
//   produced the same output, so that a write that fails in the middle of
//   the region's output leaves the input where that run would have left
//   it.
//
// A read in a worker passes two interfaces, each for a reason of its own:
// the scanner's InputBuffer reads every kind of source (a file, a pipe, a
// terminal, pushed bytes, memory) through InputSource, and this source
// reads every random-access input (a file with pread, bytes in memory, the
// ring of a pipe's run) through RandomAccessInput. The reads of a
// sequential reader, the held chunk, the owed newline and the notes are
// one reader's, here, on the one offset it reads at.
class BlockSource final : public InputSource {
 public:
  BlockSource(RandomAccessInput& input, std::uint64_t start, std::uint64_t first_end = 0)
      : input_(input), next_(start), first_end_(first_end) {}
  void owe_newline() { newline_due_ = true; }
  // The `size` bytes of the input from `offset`, at `bytes`, which outlive
  // this source.
  void hold(std::uint64_t offset, const char* bytes, std::size_t size) {
    held_from_ = offset;
    held_ = bytes;
    held_size_ = size;
  }
  // `marks`, which outlives this source, receives a mark a read that goes
  // further, with `out.produced()` before it.
  void note_reads(const MemorySink& out, std::vector<ReadMark>& marks) {
    out_ = &out;
    marks_ = &marks;
  }

  Result read(char* destination, std::size_t room) override;
  bool reads_ahead_unseen() const override { return true; }
  std::uint64_t read_end() const { return read_end_; }

  // Up to `size` bytes from `offset`, as this source's reads get them: from
  // the held bytes, and the rest from the input; fewer only at the end of
  // the input or before a failure.
  Result bytes_at(std::uint64_t offset, char* destination, std::size_t size);

 private:
  // The reads of a sequential reader, before the newline and the notes.
  Result read_blocks(char* destination, std::size_t room);

  RandomAccessInput& input_;
  std::uint64_t next_;  // the next byte to read
  std::uint64_t first_end_;
  std::uint64_t read_end_ = 0;
  bool ended_ = false;  // a short read: the input ends with it
  // A read failed: so do all later ones, so that a reader that meets the
  // failure sooner than the scanner would leaves it for the scanner.
  bool failed_ = false;
  bool newline_due_ = false;
  std::uint64_t held_from_ = 0;
  const char* held_ = nullptr;
  std::size_t held_size_ = 0;
  const MemorySink* out_ = nullptr;
  std::vector<ReadMark>* marks_ = nullptr;
};

}  // namespace zelk

#endif  // ZELK_ENGINE_BLOCK_SOURCE_H_
