// A number's text to its printed form, with the forms of the numbers met
// lately kept: the conversion is the scanner's (scanner/number_value.h), the
// printing number_format's; this puts the two together for the statement
// fast path, which reads numbers as text.
#ifndef ZELK_FORMAT_NUMBER_CACHE_H_
#define ZELK_FORMAT_NUMBER_CACHE_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelk {

// The printed form of numbers met lately, by their text: a statement's
// numbers come back in the statements after it (loop bounds, constants),
// and converting and printing one costs more than the rest of its
// statement (zelk_translate_bench, BM_Translate_200Names). Direct-mapped;
// a number of more than kMaxText bytes is not kept. 32768 entries:
// c100.txt has some 20,000 distinct numbers, which 16384 entries kept
// evicting one another, and the test of a hit then missed its guess too
// (ZELK_THREADS=1 on c100.txt, interleaved medians of 7: 0.966 of the time
// with 16384 entries of 32 bytes, and 65536 entries no faster than 32768
// once the keys were packed).
//
// A key is the number's text four bits a byte, so that the keys, which
// decide a hit, take 256 KiB, which the processor's second-level cache
// holds, and the printed forms, which only the output waits for, are apart
// (bench/run.sh fastpath on c100.txt).
//
// Its misses cost little: with as many entries, four ways a set hit 97% of
// c100.txt's lookups against 87% here, and were no faster; three ways, each
// set one cache line of keys and printed forms (93%), and two ways (93%)
// were 2-3% slower, the work of a hit costing more than the misses saved.
//
// Where numbers seldom come back (a third of the lookups hit in an input
// of literals with a fresh number in each statement), the cache takes
// more than it gives: on every core at once its lines are seldom in a
// core's own cache, and a miss both loads the key's line and writes the
// entry's two. On one thread that costs about what the hits save; on
// fifteen, looking in the caches was 15% of the processor time on such an
// input, and translating without them 13% faster. So once a stretch of
// lookups has replaced more entries than it found, the numbers are
// converted without looking for a while, and then looked for again: while
// the cache fills, its misses replace nothing and count against nothing.
class NumberCache {
 public:
  static constexpr std::size_t kEntries = 32768;
  static constexpr std::size_t kMaxText = 16;

  NumberCache();

  // The printed form of the number `text` (at most kMaxText bytes, which
  // may be loaded kMaxText at a time from `text`), into `out`, which has
  // room for 16 bytes at least; its end.
  char* print(const unsigned char* text, std::size_t size, char* out);

  // The key of the number `text` of `size` bytes, 1 <= size <= kMaxText:
  // its bytes four bits each, in order, the four bits of a byte the last
  // four of its code but 10 for `e` and `E` (which mean the same in a
  // number), and 15 after the last byte. Only the bytes of a number
  // (digits, `.`, `e`, `E`, `+`, `-`) have keys of their own. Public for
  // the test that holds the sixteen-byte form and the byte loop together.
  static std::uint64_t key(const unsigned char* text, std::size_t size);
  static std::uint64_t key_bytewise(const unsigned char* text, std::size_t size);

  // Whether the next number is looked for, rather than converted without
  // looking: for tests.
  bool looks() const { return unlooked_ == 0; }

 private:
  struct Printed {
    char text[15] = {};
    std::uint8_t size = 0;
  };
  // The lookups a judgement is over, and the numbers converted without
  // looking after one that found the cache replacing more than it served.
  static constexpr std::uint32_t kJudgedLookups = 4096;
  static constexpr std::uint32_t kUnlooked = 64 * kJudgedLookups;

  char* convert(const unsigned char* text, std::size_t size, char* out);
  void judge();

  // ~0, the key of no number, where nothing is kept.
  std::array<std::uint64_t, kEntries> keys_;
  std::array<Printed, kEntries> printed_{};
  // Since the last judgement: the lookups, the hits, and the misses that
  // replaced an entry.
  std::uint32_t lookups_ = 0;
  std::uint32_t hits_ = 0;
  std::uint32_t replaced_ = 0;
  std::uint32_t unlooked_ = 0;  // numbers still to convert without looking
};

}  // namespace zelk

#endif  // ZELK_FORMAT_NUMBER_CACHE_H_
