// Embedding interface of the zelk translator: statements of the infix
// expression language in, the postfix token stream out.
//
//   zelk::Translation t = zelk::translate("x = f(a, 2)\n");
//   // t.output == "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n"
//
// Each call is one independent translation with its own names, literals and
// line count; calls in different threads, or interleaved, do not disturb
// each other.
#ifndef ZELK_ZELK_H_
#define ZELK_ZELK_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "zelk/version.h"

namespace zelk {

inline constexpr std::string_view kVersion = ZELK_VERSION_STRING;

struct Translation {
  std::string output;       // what the program writes to standard output
  std::string diagnostics;  // what it writes to standard error
  // 1 after a translation that reached its end, with or without a syntax
  // error; 2 after a fatal error (the input could not be read or held).
  int exit_status = 1;
  bool accepted = false;  // the whole input was translated without error
};

// How a translation runs. The result is the same whatever these say, but
// for the numbering of lines.
struct Options {
  int first_line = 1;  // the number that diagnostics give to the first line
  // Threads for an input that can be read at any offset (a string, a
  // regular file) and is large enough to gain from them: 1 translates on
  // the calling thread alone; 0 takes one for each processor the process
  // may run on. Threads that cannot be had are done without.
  unsigned threads = 1;
  // The size in bytes of the pieces that several threads cut the input
  // into; 0 chooses. When set, the input is cut however short it is (tests
  // use this to cut inputs into pieces of a few bytes).
  std::size_t chunk_size = 0;
};

// Translates a whole input held in memory. `first_line` is the number that
// diagnostics give to the first line.
Translation translate(std::string_view input, int first_line = 1);
Translation translate(std::string_view input, const Options& options);

// Translates `in` to `out` as the zelk program does: diagnostics and fatal
// messages go to `err`. `in` is read a line at a time when it is a terminal
// and in blocks otherwise; `out` is written a line at a time when it is a
// terminal and in blocks otherwise, and is flushed before the call returns.
// Returns the exit status: 1 after a translation that reached its end, 2
// after a fatal error, including a failed write to `out`. When the
// translation stops at an error, `in` is left where the reads of one
// translation from its start would have left it.
int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, int first_line = 1);
int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, const Options& options);

}  // namespace zelk

#endif  // ZELK_ZELK_H_
