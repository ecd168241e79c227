/*
 * Runs two tables of cases through the argument parsing: one turns the text of a line number into
 * a 32-bit value, the other turns a whole argument list into a decision to run, a first line and a
 * message. The cases share no state, and a mismatch prints the text or arguments that caused it.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

TEST(LineNumber, Conversions) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Leading blanks and a sign are skipped, then digits count up to the first other byte, so "- 5"
  // gives 0. Values out of range become the nearest limit.
  for (const Case& c : std::vector<Case>{{"7", 7},
                                         {"abc", 0},
                                         {"", 0},
                                         {"12abc", 12},
                                         {"+5", 5},
                                         {"-3", -3},
                                         {" 5", 5},
                                         {"\t\n\v\f\r 9", 9},
                                         {"- 5", 0},
                                         {"2147483647", 2147483647},
                                         {"2147483648", 2147483647},
                                         {"99999999999", 2147483647},
                                         {"-2147483648", -2147483647 - 1},
                                         {"-99999999999", -2147483647 - 1},
                                         {"000000000000000000000042", 42}}) {
    EXPECT_EQ(parse_line_number(c.text), c.value) << '"' << c.text << '"';
  }
}

CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "zelk");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, Options) {
  struct Case {
    std::vector<const char*> args;
    bool run;
    std::int32_t first_line;
    std::string message;
  };
  const std::string banner = kBanner;
  for (const Case& c : std::vector<Case>{
           {{}, true, 1, ""},
           {{"-l", "7"}, true, 7, ""},
           {{"-l7"}, true, 7, ""},
           {{"-l"}, true, 1, ""},
           {{"-l", "5", "-l", "9"}, true, 9, ""},
           {{"-l", "-v"}, true, 0, ""},
           {{"-lx", "-l"}, true, 0, ""},
           {{"-v"}, false, 1, banner},
           {{"-version", "-x"}, false, 1, banner},
           {{"-x"}, false, 1, banner + "undefined option [-x]\n"},
           {{"-"}, false, 1, banner + "undefined option [-]\n"},
           {{"-L"}, false, 1, banner + "undefined option [-L]\n"},
           {{""}, false, 1, "zelk:undefined option...[]\n"},
           {{"-l", "3", "input.txt", "-v"}, false, 3, "zelk:undefined option...[input.txt]\n"},
       }) {
    CommandLine got = parse(c.args);
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(got.run, c.run) << shown;
    EXPECT_EQ(got.first_line, c.first_line) << shown;
    EXPECT_EQ(got.message, c.message) << shown;
  }
}

}  // namespace
}  // namespace zelk
