// The same input translated on one thread and on several, cut into chunks
// of a few bytes up, must give the same output, diagnostics, status and
// acceptance, and stop at the same error: where the chunks cut must never
// show. Both ways of several threads are held to it: the regions written
// in order by the calling thread (the program's), and joined in memory at
// the end by all the threads (zelk::translate's). The reads of one thread
// must end where the model of one reader's reads says (read_model.h), and
// several threads must leave the input where one thread leaves it.
//
// The data's first byte chooses the thread count (2 to 9), the next two the
// chunk size (1 to 65536, small ones far more often), the fourth the first
// line's number (near 1, or near the largest line number, where the count
// wraps), the next two a byte of the input to repeat into a long token
// (stretch.h); the rest is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/memory_translation.h"
#include "engine/parallel_run.h"
#include "engine/run_sequential.h"
#include "io/memory_input.h"
#include "io/random_access_input.h"
#include "io/string_sink.h"
#include "read_model.h"
#include "stretch.h"
#include "zelk/zelk.h"

namespace {

// An input in memory that notes where each read ends.
class NotedInput final : public zelk::RandomAccessInput {
 public:
  explicit NotedInput(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  zelk::InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override {
    const std::size_t n = offset >= bytes_.size() ? 0 : std::min<std::size_t>(size, bytes_.size() - offset);
    if (n != 0) {
      std::memcpy(destination, bytes_.data() + offset, n);
      ends.push_back(offset + n);
    }
    return {n, false};
  }
  std::vector<std::uint64_t> ends;

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::string text = zelk_fuzz::stretched(
      std::string_view(reinterpret_cast<const char*>(data) + 6, size - 6), data[4], data[5]);
  const std::string_view input(text);
  zelk::Options cut;
  cut.threads = 2U + data[0] % 8U;
  std::size_t c = std::size_t{data[1]} << 8 | data[2];
  // At most a few hundred chunks, so that a run stays quick; small inputs
  // are still cut a byte apart.
  cut.chunk_size = std::max<std::size_t>(1 + c * c / 65536, input.size() / 256);
  cut.first_line = data[3] < 128 ? data[3] - 64 : 2147483647 - (data[3] - 128);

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

  NotedInput noted(input);
  zelk::StringSink out;
  zelk::StringSink err;
  std::uint64_t one_end = 0;
  (void)zelk::run_sequential(noted, out, false, err, cut.first_line, one_end);
  std::vector<std::uint64_t> model = read_model::read_ends(input);
  model.erase(std::upper_bound(model.begin(), model.end(), one_end), model.end());
  if (noted.ends != model || read_end != one_end) __builtin_trap();
  return 0;
}
