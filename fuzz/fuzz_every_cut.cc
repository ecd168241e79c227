// A small input translated on several threads, cut into chunks of every
// size from one byte to its whole length, must give at each size the
// output, diagnostics, status and acceptance of one thread: so that every
// offset is the first cut of some run, and wherever a chunk begins (in a
// literal of either kind, in a comment, after a backslash, in the first
// statement after an error) it never shows. fuzz_parallel tries larger
// inputs at one chunk size each.
//
// The offset left in the input after a stop is held to one run's too.
//
// The data's first byte chooses the thread count (2 to 5) and the first
// line's number (near 1, or near the largest line number, where the count
// wraps); the rest, up to kLongest bytes, is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/parallel_run.h"
#include "engine/run_sequential.h"
#include "io/memory_input.h"
#include "io/string_sink.h"
#include "zelk/zelk.h"

namespace {

// Each input is run once per chunk size, so it is kept short.
constexpr std::size_t kLongest = 96;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned threads = 2U + (data[0] & 3U);
  const int first_line = (data[0] & 4U) == 0 ? 1 + (data[0] >> 3) : 2147483647 - (data[0] >> 3);
  std::string_view input(reinterpret_cast<const char*>(data) + 1, std::min(size - 1, kLongest));

  zelk::Options whole;
  whole.first_line = first_line;
  whole.threads = 1;
  const zelk::Translation a = zelk::translate(input, whole);

  // Where one run leaves its input: a stop must leave it at the same place.
  zelk::MemoryInput bytes(input);
  std::uint64_t one_read_end = 0;
  {
    zelk::StringSink out;
    zelk::StringSink err;
    (void)zelk::run_sequential(bytes, out, false, err, first_line, one_read_end);
  }
  for (std::size_t chunk = 1; chunk <= input.size(); ++chunk) {
    zelk::StringSink out;
    zelk::StringSink err;
    std::uint64_t read_end = 0;
    const zelk::TranslationResult r =
        zelk::run_parallel(bytes, out, err, first_line, {threads, chunk}, read_end);
    if (out.text != a.output || err.text != a.diagnostics || r.exit_status != a.exit_status ||
        r.accepted != a.accepted || read_end != one_read_end)
      __builtin_trap();
  }
  return 0;
}
