/*
 * Turns a number's text into its printed form, reusing forms already made. print packs the text
 * into a 64-bit key, hashes that to one slot, and on a miss converts and overwrites the slot.
 * Counts of hits and replacements let judge suspend the lookups for a while.
 */
#include "format/number_cache.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "format/number_format.h"
#include "scanner/byte_block.h"
#include "scanner/number_value.h"

namespace zelk {
namespace {

// Bit 6 is set in letters only: `e` (0x65) gives 5 ^ 15 = 10, clear of the digits' 0 to 9.
constexpr std::uint64_t nibble(unsigned char c) { return (c & 0x40U) != 0 ? (c & 0x0FU) ^ 0x0FU : c & 0x0FU; }

// 0x0F in the bytes at and after n, by n.
constexpr std::array<std::array<unsigned char, 16>, 17> kPad = [] {
  std::array<std::array<unsigned char, 16>, 17> pad{};
  for (std::size_t n = 0; n <= 16; ++n) {
    for (std::size_t i = n; i < 16; ++i) pad[n][i] = 0x0F;
  }
  return pad;
}();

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
  // key_bytewise, sixteen bytes at once: each byte's four bits, turned
  // over for a letter, and those at and after `size` set.
  const Bytes16 v = Bytes16::load(text);
  const Bytes16 bit6 = Bytes16::splat(0x40);
  const Bytes16 letter = equal(v & bit6, bit6);
  // The OR makes whatever was loaded past `size` count as 15, so stray bytes never change the key.
  return ((v ^ (letter & Bytes16::splat(0x0F))) | Bytes16::load(kPad[size].data())).low_nibbles();
}

char* NumberCache::convert(const unsigned char* text, std::size_t size, char* out) {
  return format_exponent(
      static_cast<float>(convert_number(std::string_view(reinterpret_cast<const char*>(text), size))), out);
}

void NumberCache::judge() {
  if (replaced_ > hits_) unlooked_ = kUnlooked;
  lookups_ = 0;
  hits_ = 0;
  replaced_ = 0;
}

char* NumberCache::print(const unsigned char* text, std::size_t size, char* out) {
  if (unlooked_ != 0) [[unlikely]] {
    --unlooked_;
    return convert(text, size, out);
  }
  // The lookup that triggers judge still goes ahead; skipping starts with the next call.
  if (++lookups_ == kJudgedLookups) [[unlikely]]
    judge();
  const std::uint64_t k = key(text, size);
  static_assert(std::has_single_bit(kEntries));
  // The product's top 15 bits index the 32768 entries.
  const std::size_t i = (k * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(kEntries));
  Printed& e = printed_[i];
  if (keys_[i] == k) {
    ++hits_;
    // A fixed 16-byte copy also writes the size byte into `out`, beyond the returned end.
    std::memcpy(out, &e, 16);
    return out + e.size;
  }
  char* end = convert(text, size, out);
  auto printed = static_cast<std::size_t>(end - out);
  if (printed <= sizeof e.text) {
    replaced_ += keys_[i] != ~std::uint64_t{0} ? 1U : 0U;
    keys_[i] = k;
    std::memcpy(e.text, out, printed);
    e.size = static_cast<std::uint8_t>(printed);
  }
  return end;
}

}  // namespace zelk
