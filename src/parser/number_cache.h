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
// statement (zelk_translate_bench, BM_Translate_200Names). Direct-mapped;
// a number of more than kMaxText bytes is not kept. 65536 entries (2 MiB):
// c100.txt has some 20,000 distinct numbers, which 16384 entries kept
// evicting one another, and the test of a hit then missed its guess too
// (ZELK_THREADS=1 on c100.txt, interleaved medians of 7: 0.966 of the time
// with 16384 entries; 131072 gave 0.958 for twice the memory).
class NumberCache {
 public:
  static constexpr std::size_t kEntries = 65536;
  static constexpr std::size_t kMaxText = 16;
  // The printed form of the number `text` (at most kMaxText bytes, which
  // may be loaded kMaxText at a time from `text`), into `out`; its end.
  char* print(const unsigned char* text, std::size_t size, char* out);

 private:
  struct Entry {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint8_t size = 0;  // 0: empty
    std::uint8_t printed_size = 0;
    char printed[14] = {};
  };
  std::array<Entry, kEntries> entries_{};
};

}  // namespace zelk

#endif  // ZELK_PARSER_NUMBER_CACHE_H_
