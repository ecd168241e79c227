// The same input translated whole and in reads of varying sizes must give
// the same output, diagnostics and status: where the reads happen to cut a
// token must not show.
//
// The data starts with a pattern of read sizes: its first byte says how
// many of the following bytes (1 to 8) make the pattern; each of those
// gives a size from 1 to 9291 bytes, small ones far more often. The reads
// go through the pattern over and over. The rest of the data is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/translation_run.h"
#include "io/input_source.h"
#include "io/memory_source.h"
#include "io/string_sink.h"
#include "size_pattern.h"

namespace {

// Hands out its bytes in reads of the sizes of the pattern, in turn.
class PatternSource final : public zelk::InputSource {
 public:
  PatternSource(std::string_view bytes, std::vector<std::size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}

  Result read(char* destination, std::size_t room) override {
    std::size_t n = std::min({room, bytes_.size(), sizes_[next_]});
    next_ = (next_ + 1) % sizes_.size();
    std::memcpy(destination, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return {n, false};
  }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
};

struct Run {
  zelk::StringSink out;
  zelk::StringSink diagnostics;
  zelk::TranslationResult result{};
};

void translate(zelk::InputSource& source, Run& run) {
  run.result = zelk::run_translation(source, run.out, false, run.diagnostics, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input;
  std::vector<std::size_t> sizes = zelk_fuzz::size_pattern(data, size, 1, input);

  Run whole;
  zelk::MemorySource all(input);
  translate(all, whole);

  Run cut;
  PatternSource pieces(input, sizes);
  translate(pieces, cut);

  if (cut.out.text != whole.out.text || cut.diagnostics.text != whole.diagnostics.text ||
      cut.result.exit_status != whole.result.exit_status || cut.result.accepted != whole.result.accepted ||
      cut.result.error != whole.result.error) {
    __builtin_trap();
  }
  return 0;
}
