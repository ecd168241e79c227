// A number's text to its printed form, with the forms of the numbers met
// lately kept: the conversion is the scanner's (scanner/number_value.h), the
// printing number_format's; this puts the two together for the statement
// fast path, which reads numbers as text.
#ifndef ZELK_PARSER_NUMBER_CACHE_H_
#define ZELK_PARSER_NUMBER_CACHE_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelk {

// The printed form of numbers met lately, by their text: a statement's
// numbers come back in the statements after it (loop bounds, constants),
// and converting and printing one costs more than the rest of its
// statement (zelk_translate_bench, BM_Translate_200Names). A number of more
// than kMaxText bytes is not kept.
//
// A key is the number's text four bits a byte, and a printed form, which
// is always twelve bytes in places of their own ("d.dddddde+dd"), its
// digits and sign four bits each, so that a set of four entries is one
// cache line and the table 256 KiB. Its size is what the processor's
// second-level cache keeps beside the input and output streaming through
// it, and beside a neighbour's work where a core is shared: where the
// machine was busy, the table of 768 KiB that this replaced (32768 entries,
// direct-mapped, keys and forms apart) took 28% of ZELK_THREADS=1 on
// c100.txt against 10% where it was quiet. Four ways: c100.txt has some
// 17,000 distinct numbers; on its first 30 MB, 87% of the lookups hit,
// against 78% direct-mapped with as many entries and 86% with twice as many.
class NumberCache {
 public:
  static constexpr std::size_t kWays = 4;
  static constexpr std::size_t kSets = 4096;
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
  // the test that holds the SSE2 and the byte loop together.
  static std::uint64_t key(const unsigned char* text, std::size_t size);
  static std::uint64_t key_bytewise(const unsigned char* text, std::size_t size);

  // The twelve bytes of a printed form from its places, into `out`, which
  // has room for 16; both ways, for the test that holds them together.
  static void expand(const std::array<std::uint8_t, 8>& places, char* out);
  static void expand_bytewise(const std::array<std::uint8_t, 8>& places, char* out);

 private:
  using Places = std::array<std::uint8_t, 8>;
  struct alignas(64) Set {
    std::array<std::uint64_t, kWays> keys;  // ~0, the key of no number, where nothing is kept
    // The printed forms' twelve places, two a byte, the first in the low
    // four bits: a digit's value, 0 at the point and the `e`, 0 or 2 at the
    // exponent's sign ('+' or '-').
    std::array<Places, kWays> places;
  };
  std::array<Set, kSets> sets_;
};

}  // namespace zelk

#endif  // ZELK_PARSER_NUMBER_CACHE_H_
