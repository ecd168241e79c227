// A pattern of sizes taken from the start of a fuzzer's data: its first
// byte says how many of the following bytes (1 to 8) make the pattern;
// each of those gives a size of `least` to `least` + 9290 bytes, small ones
// far more often. What follows the pattern is the input.
#ifndef ZELK_FUZZ_SIZE_PATTERN_H_
#define ZELK_FUZZ_SIZE_PATTERN_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelk_fuzz {

// `size` must be at least 1.
inline std::vector<std::size_t> size_pattern(const std::uint8_t* data, std::size_t size, std::size_t least,
                                             std::string_view& input) {
  std::size_t count = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
  std::vector<std::size_t> sizes;
  for (std::size_t i = 1; i <= count; ++i) {
    std::size_t b = data[i];
    sizes.push_back(least + b * b / 7);
  }
  if (sizes.empty()) sizes.push_back(1);
  input = std::string_view(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  return sizes;
}

}  // namespace zelk_fuzz

#endif  // ZELK_FUZZ_SIZE_PATTERN_H_
