// The string literals of a translation, one numbered slot per literal token.
#ifndef ZELK_SCANNER_LITERAL_TABLE_H_
#define ZELK_SCANNER_LITERAL_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// The byte that a stored literal has doubled, so that the translation can
// print it inside brackets that this byte closes. The byte is the output
// format's (format/output_format.h, kDoubled, which checks that the two
// agree); the scanner sits below the format's room and may not include it.
inline constexpr char kLiteralDoubled = ']';

// Appends `text` to `out` with every byte equal to `c` doubled.
void escape_char(std::string& out, std::string_view text, char c);

// Every literal token gets a new slot, numbered from 1, also when its text
// equals an earlier one. A slot holds the literal's text with every
// kLiteralDoubled doubled, so that it can be printed inside brackets as it
// stands.
//
// A slot's text is released as soon as the parser has printed it, so memory
// does not grow with the number of literals in the input: only literals
// scanned but not yet printed (at most the parser's look-ahead) are held.
class LiteralTable {
 public:
  // Stores the escaped copy of `text` in a new slot and returns its number.
  // Slot numbers wrap after 2^32 literals; no two live slots ever share one.
  std::uint32_t store(std::string_view text);

  // The stored text of a live slot.
  std::string_view text(std::uint32_t slot) const;

  // Releases the text of `slot`; its number is not given out again.
  void release(std::uint32_t slot);

  std::size_t live() const { return live_.size(); }

 private:
  struct Slot {
    std::uint32_t number;
    std::string text;
  };
  std::uint32_t literal_count_ = 0;
  std::vector<Slot> live_;
  std::vector<std::string> spare_;  // released texts, kept for their storage
};

}  // namespace zelk

#endif  // ZELK_SCANNER_LITERAL_TABLE_H_
