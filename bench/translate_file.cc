// zelk's sequential path on a regular file, with the statement fast path or
// without it: bench/run.sh times the two side by side and counts their
// instructions, so that what the fast path gains is measured on the same
// build and the same input. `spans` is the exact path telling a sink of
// every output token's span (which it only counts, and prints to standard
// error at the end): what the spans cost beyond the exact path.
//
//   translate_file fast|exact|spans < FILE > OUTPUT
//
// Standard input must be a regular file; the output and the exit status
// are the program's (zelk with ZELK_THREADS=1), both ways.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/block_source.h"
#include "engine/translation_run.h"
#include "io/file_input.h"
#include "io/file_sink.h"

namespace {

class CountedSpans final : public zelk::SpanSink {
 public:
  int add(const zelk::OutputSpan& s) override {
    ++count;
    input_bytes += s.input_length;
    return 0;
  }
  std::uint64_t count = 0;
  std::uint64_t input_bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool spans = argc == 2 && std::strcmp(argv[1], "spans") == 0;
  if (argc != 2 || (std::strcmp(argv[1], "fast") != 0 && std::strcmp(argv[1], "exact") != 0 && !spans)) {
    std::fputs("usage: translate_file fast|exact|spans < FILE > OUTPUT\n", stderr);
    return 2;
  }
  struct stat st {};
  if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fputs("translate_file: standard input is not a regular file\n", stderr);
    return 2;
  }
  zelk::FileInput file(0, 0, static_cast<std::uint64_t>(st.st_size));
  zelk::BlockSource source(file, 0);
  zelk::FileSink output(stdout);
  zelk::FileSink diagnostics(stderr);
  zelk::RunBounds bounds;
  bounds.fast_path = std::strcmp(argv[1], "fast") == 0;
  CountedSpans counted;
  if (spans) bounds.spans = &counted;
  const int status = zelk::run_translation(source, output, false, diagnostics, 1, bounds).exit_status;
  if (spans) {
    std::fprintf(stderr, "%llu spans of %llu input bytes\n", static_cast<unsigned long long>(counted.count),
                 static_cast<unsigned long long>(counted.input_bytes));
  }
  return status;
}
