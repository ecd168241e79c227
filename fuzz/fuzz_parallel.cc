// The same input translated on one thread and on several, cut into chunks
// of a few bytes up, must give the same output, diagnostics, status and
// acceptance: where the chunks cut must never show.
//
// The data's first byte chooses the thread count (2 to 9), the next two the
// chunk size (1 to 65536, small ones far more often), the fourth the first
// line's number (near 1, or near the largest line number, where the count
// wraps); the rest is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelk/zelk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  zelk::Options cut;
  cut.threads = 2U + data[0] % 8U;
  std::size_t c = std::size_t{data[1]} << 8 | data[2];
  // At most a few hundred chunks, so that a run stays quick; small inputs
  // are still cut a byte apart.
  cut.chunk_size = std::max<std::size_t>(1 + c * c / 65536, (size - 4) / 256);
  cut.first_line = data[3] < 128 ? data[3] - 64 : 2147483647 - (data[3] - 128);
  std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);

  zelk::Options whole;
  whole.first_line = cut.first_line;
  zelk::Translation a = zelk::translate(input, whole);
  zelk::Translation b = zelk::translate(input, cut);
  if (a.output != b.output || a.diagnostics != b.diagnostics || a.exit_status != b.exit_status ||
      a.accepted != b.accepted) {
    __builtin_trap();
  }
  return 0;
}
