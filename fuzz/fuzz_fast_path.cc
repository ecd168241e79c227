// The same input translated with the statement fast path and without it
// must give the same output, diagnostics, status and acceptance. The first
// byte of the data chooses how the input is cut into reads (whole, or
// pieces of 1 to 255 bytes), so that statements also straddle the input
// buffer's refills; the rest is the input. The fast path prints numbers
// through one cache kept from input to input, so that its hits, misses and
// evictions are held against the exact parser's conversions too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/translation_run.h"
#include "io/memory_source.h"
#include "io/string_sink.h"

namespace {

struct Translated {
  zelk::StringSink out;
  zelk::StringSink diagnostics;
  zelk::TranslationResult result{};
};

void translate(std::string_view input, std::size_t chunk, bool fast, Translated& t) {
  static zelk::NumberCache numbers;
  zelk::MemorySource source(input, chunk);
  zelk::RunBounds bounds;
  bounds.fast_path = fast;
  bounds.numbers = fast ? &numbers : nullptr;
  t.result = zelk::run_translation(source, t.out, false, t.diagnostics, 1, bounds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = data[0];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Translated exact;
  Translated fast;
  translate(input, chunk, false, exact);
  translate(input, chunk, true, fast);
  if (exact.out.text != fast.out.text || exact.diagnostics.text != fast.diagnostics.text ||
      exact.result.exit_status != fast.result.exit_status || exact.result.accepted != fast.result.accepted ||
      exact.result.error != fast.result.error) {
    __builtin_trap();
  }
  return 0;
}
