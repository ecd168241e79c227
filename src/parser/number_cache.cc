/*
 * Turns a number's text into its printed form through a direct-mapped table. The text is packed
 * into a 64-bit key, whose hash picks one slot; a matching key there means the stored bytes are
 * copied out. Otherwise the number is converted and formatted into the caller's buffer, then
 * replaces whatever the slot held.
 */
#include "parser/number_cache.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <string_view>

#include "parser/number_format.h"
#include "scanner/number_value.h"

namespace zelk {
namespace {

// Bit 6 is set in letters only: `e` (0x65) and `E` (0x45) both give 5 ^ 15 = 10, while `+`, `-`
// and `.` give 11, 13 and 14, so 15 is free for padding.
constexpr std::uint64_t nibble(unsigned char c) { return (c & 0x40U) != 0 ? (c & 0x0FU) ^ 0x0FU : c & 0x0FU; }

#if defined(__SSE2__)
// 0x0F in the bytes at and after n, by n.
constexpr std::array<std::array<unsigned char, 16>, 17> kPad = [] {
  std::array<std::array<unsigned char, 16>, 17> pad{};
  for (std::size_t n = 0; n <= 16; ++n) {
    for (std::size_t i = n; i < 16; ++i) pad[n][i] = 0x0F;
  }
  return pad;
}();
#endif

}  // namespace

NumberCache::NumberCache() { keys_.fill(~std::uint64_t{0}); }

std::uint64_t NumberCache::key_bytewise(const unsigned char* text, std::size_t size) {
  std::uint64_t k = ~std::uint64_t{0};
  for (std::size_t i = 0; i < size; ++i) {
    k &= ~(std::uint64_t{0x0F} << (4 * i));
    k |= nibble(text[i]) << (4 * i);
  }
  return k;
}

std::uint64_t NumberCache::key(const unsigned char* text, std::size_t size) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i bit6 = _mm_set1_epi8(0x40);
  __m128i letter = _mm_cmpeq_epi8(_mm_and_si128(v, bit6), bit6);
  __m128i n = _mm_and_si128(_mm_xor_si128(v, _mm_and_si128(letter, low)), low);
  // The load took 16 bytes whatever the size; this overwrites the stray ones with 15, so equal
  // texts get equal keys.
  n = _mm_or_si128(n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad[size].data())));
  // Each pair of bytes into one: the low byte of each 16-bit lane holds the
  // first's four bits and the second's above them.
  __m128i pairs = _mm_and_si128(_mm_or_si128(n, _mm_srli_epi16(n, 4)), _mm_set1_epi16(0x00FF));
  // No lane exceeds 255, so nothing saturates; "12" ends as 0x21 in the lowest byte.
  __m128i packed = _mm_packus_epi16(pairs, pairs);
  std::uint64_t k;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&k), packed);
  return k;
#else
  return key_bytewise(text, size);
#endif
}

char* NumberCache::print(const unsigned char* text, std::size_t size, char* out) {
  const std::uint64_t k = key(text, size);
  static_assert(std::has_single_bit(kEntries));
  // The product's top 15 bits, an index below 32768.
  const std::size_t i = (k * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(kEntries));
  Printed& e = printed_[i];
  if (keys_[i] == k) {
    // A fixed-size copy of the whole entry, its size byte included; the returned end leaves the
    // excess out.
    std::memcpy(out, &e, 16);
    return out + e.size;
  }
  char* end = format_exponent(
      static_cast<float>(convert_number(std::string_view(reinterpret_cast<const char*>(text), size))), out);
  auto printed = static_cast<std::size_t>(end - out);
  if (printed <= sizeof e.text) {
    keys_[i] = k;
    std::memcpy(e.text, out, printed);
    e.size = static_cast<std::uint8_t>(printed);
  }
  return end;
}

}  // namespace zelk
