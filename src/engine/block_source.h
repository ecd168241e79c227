// The sources that read a random-access input from an offset on, as a
// sequential reader of the whole input would.
#ifndef ZELK_ENGINE_BLOCK_SOURCE_H_
#define ZELK_ENGINE_BLOCK_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "io/input_source.h"
#include "io/random_access_input.h"

namespace zelk {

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
class BlockSource final : public InputSource {
 public:
  BlockSource(RandomAccessInput& input, std::uint64_t start, std::uint64_t first_end = 0)
      : input_(input), next_(start), first_end_(first_end) {}
  Result read(char* destination, std::size_t room) override;
  bool reads_ahead_unseen() const override { return true; }
  std::uint64_t read_end() const { return read_end_; }

 private:
  RandomAccessInput& input_;
  std::uint64_t next_;  // the next byte to read
  std::uint64_t first_end_;
  std::uint64_t read_end_ = 0;
  bool ended_ = false;  // a short read: the input ends with it
  // A read failed: so do all later ones, so that a reader that meets the
  // failure sooner than the scanner would leaves it for the scanner.
  bool failed_ = false;
};

// A region's bytes, read as a sequential reader reads them. A region other
// than the first starts at a newline that its chunk's scan read; when a
// file cut short since then no longer holds it, the region still begins
// with it, so that the translation is that of the bytes the file held up to
// there (which end at a statement end) rather than of an empty input.
class RegionSource final : public InputSource {
 public:
  RegionSource(RandomAccessInput& input, std::uint64_t start, bool starts_at_newline,
               std::uint64_t first_end = 0)
      : blocks_(input, start, first_end), newline_due_(starts_at_newline) {}
  Result read(char* destination, std::size_t room) override {
    Result r = blocks_.read(destination, room);
    if (newline_due_) {
      newline_due_ = false;
      if (r.got == 0 && !r.failed && room != 0) {
        destination[0] = '\n';
        return {1, false};
      }
    }
    return r;
  }
  bool reads_ahead_unseen() const override { return true; }
  std::uint64_t read_end() const { return blocks_.read_end(); }

 private:
  BlockSource blocks_;
  bool newline_due_;
};

}  // namespace zelk

#endif  // ZELK_ENGINE_BLOCK_SOURCE_H_
