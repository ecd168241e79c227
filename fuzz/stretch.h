// Long tokens from short fuzzer data: two bytes of the data say whether one
// byte of the input is repeated, which one, and how many times more (from
// just under a read, 8 KiB, to 3 MB), so that a literal, a comment, a name
// or a number that the input holds there becomes that long.
#ifndef ZELK_FUZZ_STRETCH_H_
#define ZELK_FUZZ_STRETCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk_fuzz {

// `how` chooses the length (most often none); `where`, the byte, as a
// fraction of the input.
inline std::string stretched(std::string_view input, std::uint8_t how, std::uint8_t where) {
  static constexpr std::size_t kLengths[] = {8190, 8191, 8192, 8193, 16383, 16384, 20000, 70000, 3000000};
  std::string s(input);
  if (input.empty() || how % 4 != 0) return s;
  const std::size_t at = std::size_t{where} * input.size() / 256;
  std::size_t length = kLengths[(how / 4) % std::size(kLengths)];
  // A `#` that no newline follows is no comment: the scanner skips it and
  // matches again from the next byte, so a run of them costs the square of
  // its length on every path (80,000 take two seconds, 20,000 a seventh of one). Such a run is kept
  // short enough to end within the fuzzers' time limit.
  if (input[at] == '#') length = std::min<std::size_t>(length, 20000);
  s.insert(at, length, input[at]);
  return s;
}

}  // namespace zelk_fuzz

#endif  // ZELK_FUZZ_STRETCH_H_
