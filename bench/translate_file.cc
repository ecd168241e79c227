// zelk's sequential path on a regular file, with the statement fast path or
// without it: bench/run.sh times the two side by side and counts their
// instructions, so that what the fast path gains is measured on the same
// build and the same input.
//
//   translate_file fast|exact < FILE > OUTPUT
//
// Standard input must be a regular file; the output and the exit status
// are the program's (zelk with ZELK_THREADS=1), both ways.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/block_source.h"
#include "engine/translation_run.h"
#include "parser/output_buffer.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "fast") != 0 && std::strcmp(argv[1], "exact") != 0)) {
    std::fputs("usage: translate_file fast|exact < FILE > OUTPUT\n", stderr);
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
  return zelk::run_translation(source, output, false, diagnostics, 1, bounds).exit_status;
}
