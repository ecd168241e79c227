// The push translator fed in pieces must give the output, diagnostics,
// status, acceptance and error of translate() over the whole input: where the
// feeds cut a token, a statement or the output must not show.
//
// The data starts with a pattern of feed sizes: its first byte says how
// many of the following bytes (1 to 8) make the pattern; each of those
// gives a size from 0 to 9290 bytes, small ones far more often (0 is an
// empty feed). The feeds go through the pattern over and over. The rest of
// the data is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "size_pattern.h"
#include "zelk/zelk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input;
  std::vector<std::size_t> sizes = zelk_fuzz::size_pattern(data, size, 0, input);

  zelk::Translation whole = zelk::translate(input);

  std::string out, err;
  zelk::Translator t([&](std::string_view s) { out += s; }, [&](std::string_view s) { err += s; });
  std::size_t at = 0;
  // A size is 0 for b < 3; a pattern of nothing but zeros feeds a byte at a
  // time instead, so that the feeding ends.
  bool all_zero = std::all_of(sizes.begin(), sizes.end(), [](std::size_t n) { return n == 0; });
  for (std::size_t k = 0; at < input.size(); k = (k + 1) % sizes.size()) {
    std::size_t n = std::min(all_zero ? 1 : sizes[k], input.size() - at);
    t.feed(input.substr(at, n));
    at += n;
  }
  int status = t.finish();

  if (out != whole.output || err != whole.diagnostics || status != whole.exit_status ||
      t.accepted() != whole.accepted || t.error() != whole.error) {
    __builtin_trap();
  }
  return 0;
}
