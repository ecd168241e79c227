// Arbitrary bytes through the scanner and the parser into memory. Besides
// the sanitizers' checks, every run must end as a run of the program does:
// status 1, and either the input accepted with no diagnostic, or one
// diagnostic and an ERROR token at the end of the output. Line-buffered
// output must be the same bytes as block-buffered output.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/translation_run.h"
#include "io/memory_source.h"
#include "io/string_sink.h"

namespace {

struct Run {
  zelk::StringSink out;
  zelk::StringSink diagnostics;
  zelk::TranslationResult result{};
};

void translate(std::string_view input, bool line_buffered, Run& run) {
  zelk::MemorySource source(input);
  run.result = zelk::run_translation(source, run.out, line_buffered, run.diagnostics, 1);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Run blocks;
  translate(input, false, blocks);
  const std::string& out = blocks.out.text;
  const std::string& diagnostics = blocks.diagnostics.text;

  check(blocks.result.exit_status == 1);
  check(blocks.result.accepted == diagnostics.empty());
  if (blocks.result.accepted) {
    check(out.empty() || out.back() == '\n');
  } else {
    check(diagnostics.starts_with("ZELK: ") && diagnostics.back() == '\n');
    std::size_t error = out.rfind("ERROR[");
    check(error != std::string::npos && out.back() == ']');
    check(out.find('\n', error) == std::string::npos);
  }

  Run lines;
  translate(input, true, lines);
  check(lines.out.text == out);
  check(lines.diagnostics.text == diagnostics);
  check(lines.result.exit_status == blocks.result.exit_status);
  check(lines.result.accepted == blocks.result.accepted);
  return 0;
}
