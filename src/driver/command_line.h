// The command line: the number of the first input line, the version, and
// the messages for everything else.
#ifndef ZELK_DRIVER_COMMAND_LINE_H_
#define ZELK_DRIVER_COMMAND_LINE_H_

#include <cstdint>
#include <string>

#include "zelk/version.h"

namespace zelk {

inline constexpr const char kBanner[] =
    "zelk version " ZELK_VERSION_STRING
    "\n"
    "Copyright (c) 2026 the zelk authors. Distributed under the MIT License.\n";

struct CommandLine {
  bool run = true;              // false: the run ends without reading input
  std::int32_t first_line = 1;  // the number of the first input line
  std::string message;          // for standard error, when the run ends here
};

// Examines the arguments from position 1 on, left to right, each once:
//   -l N, -lN   the first line's number; the last one wins, and the
//               argument after a lone -l is its value even when it begins
//               with '-'; a lone -l at the end changes nothing
//   -v...       the banner, and the run ends
//   -x...       (any other option) the banner and "undefined option [-x]"
//   word        "zelk:undefined option...[word]", no banner
// Only the first two bytes of an option are looked at, and its length for
// -l.
CommandLine parse_command_line(int argc, const char* const* argv);

// A signed decimal after optional white space and sign, up to the first
// byte that is not a digit; 0 when there are no digits; clamped to the
// signed 32-bit range.
std::int32_t parse_line_number(const char* text);

}  // namespace zelk

#endif  // ZELK_DRIVER_COMMAND_LINE_H_
