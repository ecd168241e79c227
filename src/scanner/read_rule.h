// How much each read of a non-terminal input asks for, and so where every
// read ends: the one rule that the scanner's refill, the sources that read
// for it and the runs over parts of an input all follow, so that each path
// reads the same blocks and leaves the same bytes unread after a stop.
#ifndef ZELK_SCANNER_READ_RULE_H_
#define ZELK_SCANNER_READ_RULE_H_

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace zelk {

// A refill keeps the bytes of the unfinished match at the front of a
// buffer of `capacity` bytes and reads after them at most
// capacity - keep - 1 bytes, and never more than kMaxRead. While that
// leaves no room the capacity grows: it doubles, or, where the double
// would reach 2^31, grows by an eighth. It only grows, so one long match
// makes the reads after it longer for the rest of the input.
//
// `keep` counts what the reader keeps of the match: all of its bytes, but
// the opening quote of a double-quoted literal, which is no part of the
// literal's text. With fewer than kMaxRead kept bytes a read is always a
// whole kMaxRead: only a match longer than that (a literal, a comment, a
// name or a number) moves the later reads' ends.
class ReadRule {
 public:
  static constexpr std::size_t kInitialCapacity = 16384;
  static constexpr std::size_t kMaxRead = 8192;

  constexpr ReadRule() = default;
  constexpr explicit ReadRule(std::size_t capacity) : capacity_(capacity) {}

  // The most bytes after its first kept one that a match may look at for
  // every read that meets it to be whole and to grow nothing, whatever the
  // capacity: a match that looks no further never moves a read's end.
  static constexpr std::size_t kShortMatchReach = kMaxRead - 1;

  constexpr std::size_t capacity() const { return capacity_; }

  // The size of the read made after `keep` kept bytes; grows the capacity
  // first when they leave no room.
  constexpr std::size_t next_read(std::size_t keep) {
    while (capacity_ <= keep + 1) {
      capacity_ =
          capacity_ * 2 <= static_cast<std::size_t>(INT_MAX) ? capacity_ * 2 : capacity_ + capacity_ / 8;
    }
    return std::min(capacity_ - keep - 1, kMaxRead);
  }

  // The most kept bytes after which a read is a whole kMaxRead and the
  // capacity stays: a reader that reads sooner than the scanner, keeping no
  // more than this, asks for what the scanner's refill would.
  constexpr std::size_t whole_read_keep() const { return capacity_ - kMaxRead - 1; }

  friend constexpr bool operator==(const ReadRule&, const ReadRule&) = default;

 private:
  std::size_t capacity_ = kInitialCapacity;
};

static_assert(ReadRule{}.whole_read_keep() >= ReadRule::kShortMatchReach);

// Where a reader stands at some point of the input: the read that holds
// the bytes there ends at `end` (a read begins there next), and the rule
// has the capacity it has grown to. {origin, ReadRule{}} before the first
// read.
struct ReadPoint {
  std::uint64_t end = 0;
  ReadRule rule{};

  // The reader's place at `offset`, at or after the bytes this point
  // holds, when no read between here and there keeps kMaxRead bytes or
  // more: every read then is a whole one. That holds wherever no match in
  // progress at a read's start is that long; a run that starts at `offset`
  // on this guess checks it against where the run before it ended.
  constexpr ReadPoint after_whole_reads(std::uint64_t offset) const {
    ReadPoint p = *this;
    if (offset >= p.end)
      p.end += (offset - p.end) / ReadRule::kMaxRead * ReadRule::kMaxRead + ReadRule::kMaxRead;
    return p;
  }

  // The reader's place after a match whose first kept byte is at
  // `kept_from` and which looks at bytes up to `last`, this point lying
  // at or after the end of every match before it that looked further than
  // ReadRule::kShortMatchReach: whole reads up to the match, then the
  // rule's reads while the match holds the bytes.
  constexpr ReadPoint after_match(std::uint64_t kept_from, std::uint64_t last) const {
    ReadPoint p = after_whole_reads(kept_from);
    while (p.end <= last) p.end += p.rule.next_read(p.end - kept_from);
    return p;
  }

  friend constexpr bool operator==(const ReadPoint&, const ReadPoint&) = default;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_READ_RULE_H_
