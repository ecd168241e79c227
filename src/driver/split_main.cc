// zelk-split: plans the cutting of an input into parts at statement
// boundaries, for zelk to translate the parts on many machines; writes the
// plan, one line per part, and optionally the parts themselves as files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/split_run.h"
#include "io/file_io.h"
#include "zelk/version.h"

namespace {

// Without a newline, because it ends messages given to fail and main adds the line end.
constexpr const char kUsage[] = "usage: zelk-split [-s BYTES | -n PARTS] [-l N] [-o PREFIX] FILE";

// --help: the usage and what each option does, as the manual page says it
// at more length.
constexpr const char kHelp[] =
    "Usage: zelk-split [-s BYTES | -n PARTS] [-l N] [-o PREFIX] FILE\n"
    "Plans how to cut FILE (- for standard input) at statement boundaries into\n"
    "parts that zelk translates one by one, and writes the plan to standard\n"
    "output, a line per part: OFFSET<TAB>LENGTH<TAB>LINE, the LENGTH bytes from\n"
    "byte OFFSET, to be translated with zelk -l LINE.\n"
    "\n"
    "  -s BYTES   a part ends at the first boundary at or after each multiple\n"
    "             of BYTES (suffix k, M, G or T: powers of 1024); 64M by default\n"
    "  -n PARTS   the same with BYTES the size of FILE divided by PARTS\n"
    "  -l N       the number of FILE's first line (1 by default)\n"
    "  -o PREFIX  also write each part as a file, PREFIX0000, PREFIX0001, ...\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when the plan was written, 2 after an error.\n"
    "More in the manual page: man zelk-split\n";

// --version, as GNU programs print it: the program, its package and the
// version, then the copyright (from LICENSE, through the build).
constexpr const char kVersion[] =
    "zelk-split (zelk) " ZELK_VERSION_STRING
    "\n"
    "Copyright (c) " ZELK_COPYRIGHT_HOLDER
    "\n"
    "License: MIT (Expat). There is NO WARRANTY, to the extent permitted by law.\n";

// An error that ends the run with its message and status 2.
struct Failure {
  std::string message;
};

// Unwinds to main, which puts the program's name in front, so a message carries only its own text.
[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// A decimal number of at least 1, optionally with a k, M, G or T suffix for
// powers of 1024 when `suffix` is allowed.
std::uint64_t parse_count(const char* option, std::string_view text, bool suffix) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  int shift = 0;
  if (suffix && i + 1 == text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        shift = -1;
    }
    if (shift > 0) ++i;
  }
  // A value that overflowed may have wrapped to 0: it is too large, not 0.
  if (i == 0 || i != text.size() || (value == 0 && !overflow)) {
    fail(std::string("bad number for ") + option + ": '" + std::string(text) + "'");
  }
  if (overflow || value > (std::numeric_limits<std::uint64_t>::max() >> 1 >> shift)) {
    fail(std::string("number too large for ") + option + ": '" + std::string(text) + "'");
  }
  return value << shift;
}

// A signed decimal in the range of zelk's line numbers.
std::int32_t parse_line(std::string_view text) {
  // Stricter than zelk's own parse_line_number: bytes after the digits, missing digits and numbers
  // out of range are errors here, not ignored or clamped.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  // Where the digits must begin; if i is still here after the loop, the text was empty or only a
  // sign.
  const std::size_t digits = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Leaving by break skips the increment, so i stays short of the end and the text is refused
    // below, however many digits follow. It also keeps the magnitude far from overflowing.
    if (magnitude > (std::int64_t{1} << 31)) break;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // A magnitude of exactly 2^31 gets through the loop, and the range test settles it: -2147483648
  // is accepted, 2147483648 is not.
  if (i == digits || i != text.size() || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    fail("bad number for -l: '" + std::string(text) + "' (a line number from -2147483648 to 2147483647)");
  }
  return static_cast<std::int32_t>(value);
}

// The optional fields stay empty when their option is not given, which lets parse_arguments see -s
// and -n together and lets run keep the request's own default part size.
struct Arguments {
  // Set by --help and --version: written to standard output, and nothing
  // else is done.
  const char* print = nullptr;
  std::optional<std::uint64_t> part_bytes;
  std::optional<std::uint64_t> parts;
  std::int32_t first_line = 1;
  std::optional<std::string> prefix;
  std::string file;
};

// Options and FILE may come in any order, and a repeated option overrides the earlier one. The
// checks that concern several arguments wait until the loop has seen them all.
Arguments parse_arguments(int argc, char** argv) {
  Arguments a;
  bool have_file = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is too short to be an option and so becomes FILE; after "--", so does an argument
    // such as -x.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (have_file) fail("one FILE only, and '" + std::string(arg) + "' is a second; " + kUsage);
      a.file = arg;
      have_file = true;
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Returns at once, so no FILE is needed, but a bad argument to the left has already failed.
    if (arg == "--help" || arg == "--version") {
      a.print = arg == "--help" ? kHelp : kVersion;
      return a;
    }
    const char option = arg[1];
    // Checked before a value is looked for, so that an unknown option at the end is named as
    // unknown and not as lacking a value.
    if (option != 's' && option != 'n' && option != 'l' && option != 'o') {
      fail("unknown option '" + std::string(arg) + "'; " + kUsage);
    }
    std::string_view value = arg.substr(2);
    // Makes -s64M and -s 64M the same. The next argument is taken whatever it begins with, as `-l
    // -5` requires.
    if (value.empty()) {
      if (i + 1 == argc) fail(std::string("option -") + option + " needs a value; " + kUsage);
      value = argv[++i];
    }
    switch (option) {
      case 's':
        a.part_bytes = parse_count("-s", value, true);
        break;
      case 'n':
        a.parts = parse_count("-n", value, false);
        break;
      case 'l':
        a.first_line = parse_line(value);
        break;
      default:
        // Only a separate empty argument, as in `-o ""`, gets here with nothing in it.
        if (value.empty()) fail("option -o needs a prefix that is not empty");
        a.prefix = std::string(value);
    }
  }
  if (a.part_bytes && a.parts) fail("-s and -n cannot be used together");
  if (!have_file) fail(std::string("no FILE given; ") + kUsage);
  return a;
}

// The plan's text: a line per part.
std::string format_plan(const std::vector<zelk::Part>& parts) {
  std::string plan;
  // Room for the longest line: two numbers of 20 digits, one of 11 characters with its sign, two
  // tabs, a newline and the terminating null make 55, so snprintf never truncates and n is the
  // length written.
  char line[80];
  for (const zelk::Part& p : parts) {
    int n = std::snprintf(line, sizeof line, "%" PRIu64 "\t%" PRIu64 "\t%" PRId32 "\n", p.offset, p.length,
                          p.line);
    plan.append(line, static_cast<std::size_t>(n));
  }
  return plan;
}

int run(int argc, char** argv) {
  const Arguments a = parse_arguments(argc, argv);
  if (a.print != nullptr) {
    if (int error = zelk::write_all(STDOUT_FILENO, a.print, std::strlen(a.print)); error != 0) {
      fail(std::string("write error: ") + std::strerror(error));
    }
    return 0;
  }
  // A file really named "-" can still be given as ./- instead.
  const bool from_stdin = a.file == "-";
  const std::string name = from_stdin ? "standard input" : a.file;
  int fd = STDIN_FILENO;
  if (!from_stdin) {
    fd = ::open(a.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + name + ": " + std::strerror(errno));
  }
  zelk::SplitRequest request;
  request.plan.first_line = a.first_line;
  if (a.part_bytes) request.plan.part_bytes = *a.part_bytes;
  request.parts = a.parts;
  request.prefix = a.prefix;
  const std::vector<zelk::Part> parts = zelk::run_split(fd, from_stdin, name, request);
  // Formatted and written only once run_split has returned, so no plan goes out when it throws.
  const std::string plan = format_plan(parts);
  if (int error = zelk::write_all(STDOUT_FILENO, plan.data(), plan.size()); error != 0) {
    fail(std::string("write error: ") + std::strerror(error));
  }
  return 0;
}

}  // namespace

// Turns each expected failure into one message and status 2: Failure from this file's own checks,
// SplitError from the splitting, and a shortage of memory.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::string message = "zelk-split: " + f.message + "\n";
    (void)!::write(STDERR_FILENO, message.data(), message.size());
    return 2;
  } catch (const zelk::SplitError& e) {
    std::string message = std::string("zelk-split: ") + e.what() + "\n";
    (void)!::write(STDERR_FILENO, message.data(), message.size());
    return 2;
  } catch (const std::bad_alloc&) {
    // A constant array, because building a string could need the very memory that has run out; the
    // size leaves out the terminating null.
    static constexpr char kMessage[] = "zelk-split: out of memory\n";
    (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return 2;
  }
}
