/*
 * Reads the arguments in one left-to-right pass that stops at the first one ending the run;
 * numbers are clamped, not refused.
 */
#include "driver/command_line.h"

#include <cstring>
#include <limits>

namespace zelk {

std::int32_t parse_line_number(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Accumulated as a magnitude no larger than 2^31, so it cannot overflow.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  // -2147483648 fits and passes unchanged, while 2147483648 comes down to 2147483647.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument also lands here, and its message shows empty brackets.
    if (arg[0] != '-') {
      c.run = false;
      c.message = std::string("zelk:undefined option...[") + arg + "]\n";
      return c;
    }
    if (arg[1] == 'l') {
      if (arg[2] != '\0') {
        c.first_line = parse_line_number(arg + 2);
      } else if (i + 1 < argc) {
        c.first_line = parse_line_number(argv[++i]);
      }
      continue;
    }
    c.run = false;
    c.message = kBanner;
    if (arg[1] != 'v') c.message += std::string("undefined option [") + arg + "]\n";
    return c;
  }
  return c;
}

}  // namespace zelk
