// The same input translated on one thread and on several, cut into chunks
// of a few bytes up, must give the same output, diagnostics, status and
// acceptance, and stop at the same error: where the chunks cut must never
// show. Both ways of several threads are held to it: the regions written
// in order by the calling thread (the program's), and joined in memory at
// the end by all the threads (zelk::translate's).
//
// The data's first byte chooses the thread count (2 to 9), the next two the
// chunk size (1 to 65536, small ones far more often), the fourth the first
// line's number (near 1, or near the largest line number, where the count
// wraps); the rest is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/block_source.h"
#include "engine/memory_translation.h"
#include "engine/parallel_run.h"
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
  const zelk::ParallelPlan plan{cut.threads, cut.chunk_size};

  zelk::MemoryInput bytes(input);
  zelk::StringSink written;
  zelk::StringSink written_err;
  std::uint64_t read_end = 0;
  zelk::TranslationResult w = zelk::run_parallel(bytes, written, written_err, cut.first_line, plan, read_end);

  class Room final : public zelk::OutputRoom {
   public:
    bool take(std::size_t size, const std::function<void(char*)>& fill) override {
      text.resize(size);
      fill(text.data());
      return true;
    }
    std::string text;
  } joined;
  zelk::StringSink joined_err;
  zelk::TranslationResult j = zelk::run_parallel_into(bytes, joined, joined_err, cut.first_line, plan);

  for (const auto& [out, err, r] :
       {std::tie(written.text, written_err.text, w), std::tie(joined.text, joined_err.text, j)}) {
    if (out != a.output || err != a.diagnostics || r.exit_status != a.exit_status ||
        r.accepted != a.accepted || zelk::public_error(r) != a.error)
      __builtin_trap();
  }
  return 0;
}
