// The spans of a translation hold for any input (tests/span_check.h): one
// for each output token, in output order, each covering its token and
// naming the input token it was printed for; and asking for them changes
// neither the output nor the diagnostics.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/span_check.h"
#include "zelk/zelk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  zelk::Options with;
  with.spans = true;
  zelk::Translation t = zelk::translate(input, with);
  zelk::Translation plain = zelk::translate(input);
  if (t.output != plain.output || t.diagnostics != plain.diagnostics || t.error != plain.error)
    __builtin_trap();
  if (!zelk_test::check_spans(input, t.output, t.spans, t.error).empty()) __builtin_trap();
  return 0;
}
