#include "parser/number_cache.h"

#include <cstring>
#include <string_view>

#include "parser/number_format.h"
#include "scanner/number_value.h"

namespace zelk {

char* NumberCache::print(const unsigned char* text, std::size_t size, char* out) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, text, 8);
  std::memcpy(&high, text + 8, 8);
  // Only the number's own bytes count.
  if (size < 8) {
    low &= (std::uint64_t{1} << (8 * size)) - 1;
    high = 0;
  } else if (size < 16) {
    high &= (std::uint64_t{1} << (8 * (size - 8))) - 1;
  }
  std::uint64_t h = (low * 0x9E3779B97F4A7C15ULL) ^ (high * 0xC2B2AE3D27D4EB4FULL) ^ size;
  Entry& e = entries_[(h >> 40) % kEntries];
  if (e.size == size && e.low == low && e.high == high) {
    std::memcpy(out, e.printed, sizeof e.printed);
    return out + e.printed_size;
  }
  char* end = format_exponent(
      static_cast<float>(convert_number(std::string_view(reinterpret_cast<const char*>(text), size))), out);
  auto printed = static_cast<std::size_t>(end - out);
  if (printed <= sizeof e.printed) {
    e = {low, high, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(printed), {}};
    std::memcpy(e.printed, out, printed);
  }
  return end;
}

}  // namespace zelk
