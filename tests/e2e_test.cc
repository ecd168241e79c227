// End-to-end tests: run the built zelk program with arguments and standard
// input, and compare its standard output, standard error and exit status byte
// for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Harness

// Where the program's standard input and output are connected.
enum class Io {
  kPipes,           // stdin fed from the test, stdout captured
  // A closed descriptor is not the same as empty input. The empty_input case reaches the parser
  // and ends with status 1, while the stdin_closed case fails on the first read and ends with
  // status 2.
  kStdinClosed,     // no descriptor 0 at all
  kStdinDirectory,  // descriptor 0 is a directory, so every read fails
  kStdoutFull,      // stdout is /dev/full, so every write fails
};

// One run as the tests compare it. A normal exit and death by signal are folded into the single
// number status, so one comparison covers both.
struct Result {
  std::string out;
  std::string err;
  // The default lies outside the range 0 to 255 of real exit statuses, so a Result that was never
  // filled in cannot match an expected status.
  int status = -1;  // exit status, or 128 + signal number
};

// Maps the test's Io value onto the separate input and output settings of an Invocation. With
// kPipes no branch is taken and the defaults of Invocation stay in force. The two stdin kinds
// leave the output setting alone, and kStdoutFull leaves the input setting alone, so the program
// still receives the input text in that mode.
Result run_zelk(const std::vector<std::string>& args, const std::string& input, Io io = Io::kPipes) {
  zelk_test::Invocation inv;
  inv.args = args;
  inv.input = input;
  if (io == Io::kStdinClosed) inv.input_kind = zelk_test::Invocation::Input::kClosed;
  if (io == Io::kStdinDirectory) {
    inv.input_kind = zelk_test::Invocation::Input::kPath;
    // The root directory exists on every POSIX system, so the case needs no fixture on disk. It
    // can be opened for reading, but read() on it fails.
    inv.input_path = "/";
  }
  // On Linux each write to this device fails with ENOSPC, which is where the text "No space left
  // on device" in the expected messages comes from. The output does not come back to the test, so
  // the cases that use it expect an empty out.
  if (io == Io::kStdoutFull) inv.output_path = "/dev/full";
  const zelk_test::Outcome o = zelk_test::run(inv);
  // Fatal ASSERT macros only work in functions that return void, so this records the failure and
  // goes on. The caller still gets a Result and its own comparisons run as well.
  EXPECT_FALSE(o.killed) << "zelk did not end";
  // A signal takes precedence over the exit status. Signal 11, for example, becomes 139, which
  // cannot be confused with the statuses 1 and 2 that the cases expect.
  return {o.out, o.err, o.signal != 0 ? 128 + o.signal : o.exit_status};
}

// For outputs too long to print whole: the sizes and where they first differ.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // The form with four iterators stops at the end of the shorter string. If one string is a prefix
  // of the other, the reported position is therefore the length of the shorter one, and neither
  // string is read past its end.
  const auto where = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(where.first - actual.begin());
  // Up to 40 equal bytes are shown before the difference. With at = 100 the window covers bytes 60
  // to 139. With at = 10 it starts at 0, because the unsigned subtraction 10 - 40 would wrap
  // around to a huge number.
  const std::size_t from = at < 40 ? 0 : at - 40;
  // from never exceeds at, and at never exceeds either size, so both substr calls start within
  // their strings and simply return less than 80 bytes near the end. PrintToString quotes the text
  // and escapes unprintable bytes, which keeps 0 bytes and newlines visible in the message.
  return ::testing::AssertionFailure()
         << "got " << actual.size() << " bytes, want " << expected.size() << "; first difference at byte "
         << at << "\n  got:  ..." << ::testing::PrintToString(actual.substr(from, 80)) << "\n  want: ..."
         << ::testing::PrintToString(expected.substr(from, 80));
}

// times must not be negative, since the cast would turn it into an enormous size for reserve. Zero
// gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string s;
  s.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// ---------------------------------------------------------------------------
// Table of cases

struct Case {
  // Becomes part of the GoogleTest test name through case_name, so it may hold only letters,
  // digits and underscores and must be unique within its table. GoogleTest aborts at registration
  // when either rule is broken.
  std::string name;
  // The arguments after the program name. Outside kCommandLine they are empty, except in the one
  // syntax error case that sets the first line number.
  std::vector<std::string> args;
  // May hold 0 bytes. A row that needs one must write its literal with the s suffix, because a
  // std::string built from a plain literal ends at the first 0 byte and the rest of the text would
  // silently be lost. The same holds for out and err.
  std::string input;
  std::string out;
  std::string err;
  // The program ends with 1 after a complete translation as well as after a syntax error, a banner
  // or a bad option, so most rows leave this out. The rows that expect 2 are those where reading
  // or writing failed.
  int status = 1;
  // Rows are initialized by position, so a row that sets io must also spell out status, even when
  // it is the usual 1.
  Io io = Io::kPipes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it, a failing parameter would be printed as a dump of the object's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own. It exists so that every table below can be instantiated against the
// one test body, with each row running as a separate test.
class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, Run) {
  const Case& c = GetParam();
  const Result r = run_zelk(c.args, c.input, c.io);
  // The three checks are non-fatal on purpose of showing everything: a wrong output usually comes
  // with a wrong diagnostic or status, and one run then reports all of them.
  EXPECT_EQ(r.out, c.out) << "standard output";
  EXPECT_EQ(r.err, c.err) << "standard error";
  EXPECT_EQ(r.status, c.status) << "exit status";
}

// Replaces GoogleTest's default numbering with the row's name. A single row can then be selected
// with a filter such as CommandLine/EndToEnd.Run/no_arguments, and adding a row does not rename
// the others.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// The version macro must expand to a string literal, as it is joined to its neighbours by literal
// concatenation. The definition has to come before kCommandLine, whose initializer copies and
// extends this string, because objects in one source file are initialized in order of definition.
const std::string kBanner = "zelk version " ZELK_PROJECT_VERSION
                            "\n"
                            "Copyright (c) 2026 the zelk authors. Distributed under the MIT License.\n";

// The options. Most cases feed "+\n", a syntax error at the first token,
// whose diagnostic shows the number that the first line was given.
const Case kCommandLine[] = {
    {"no_arguments", {}, "a\n", "VAR[a]\n", ""},
    {"no_arguments_first_line_is_1", {}, "+\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at +\n"},
    {"l_separate_value", {"-l", "7"}, "+\n", "ERROR[7: syntax error]", "ZELK: 7: syntax error at +\n"},
    {"l_joined_value", {"-l7"}, "+\n", "ERROR[7: syntax error]", "ZELK: 7: syntax error at +\n"},
    {"l_as_last_argument", {"-l"}, "+\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at +\n"},
    {"l_last_one_wins",
     {"-l", "5", "-l", "9"},
     "+\n",
     "ERROR[9: syntax error]",
     "ZELK: 9: syntax error at +\n"},
    {"l_joined_then_l_last", {"-lx", "-l"}, "+\n", "ERROR[0: syntax error]", "ZELK: 0: syntax error at +\n"},
    {"l_consumes_v", {"-l", "-v"}, "+\n", "ERROR[0: syntax error]", "ZELK: 0: syntax error at +\n"},
    {"l_consumes_x", {"-l", "-x"}, "+\n", "ERROR[0: syntax error]", "ZELK: 0: syntax error at +\n"},
    {"l_consumes_l", {"-l", "-l", "7"}, "+\n", "", "zelk:undefined option...[7]\n", 1, Io::kStdinClosed},
    {"l_letters", {"-l", "abc"}, "+\n", "ERROR[0: syntax error]", "ZELK: 0: syntax error at +\n"},
    {"l_empty_value", {"-l", ""}, "+\n", "ERROR[0: syntax error]", "ZELK: 0: syntax error at +\n"},
    {"l_digits_then_letters",
     {"-l", "12abc"},
     "+\n",
     "ERROR[12: syntax error]",
     "ZELK: 12: syntax error at +\n"},
    {"l_joined_digits_then_letters",
     {"-l12abc"},
     "+\n",
     "ERROR[12: syntax error]",
     "ZELK: 12: syntax error at +\n"},
    {"l_plus_sign", {"-l", "+5"}, "+\n", "ERROR[5: syntax error]", "ZELK: 5: syntax error at +\n"},
    {"l_minus_sign", {"-l", "-3"}, "+\n", "ERROR[-3: syntax error]", "ZELK: -3: syntax error at +\n"},
    {"l_joined_minus_sign", {"-l-3"}, "+\n", "ERROR[-3: syntax error]", "ZELK: -3: syntax error at +\n"},
    {"l_leading_space", {"-l", " 5"}, "+\n", "ERROR[5: syntax error]", "ZELK: 5: syntax error at +\n"},
    {"l_leading_white_space",
     {"-l", "\t\n\v\f\r 9"},
     "+\n",
     "ERROR[9: syntax error]",
     "ZELK: 9: syntax error at +\n"},
    {"l_sign_then_space", {"-l", "- 5"}, "+\n", "ERROR[0: syntax error]", "ZELK: 0: syntax error at +\n"},
    {"l_clamps_high",
     {"-l", "99999999999"},
     "+\n",
     "ERROR[2147483647: syntax error]",
     "ZELK: 2147483647: syntax error at +\n"},
    {"l_clamps_just_past_high",
     {"-l", "2147483648"},
     "+\n",
     "ERROR[2147483647: syntax error]",
     "ZELK: 2147483647: syntax error at +\n"},
    {"l_clamps_low",
     {"-l", "-99999999999"},
     "+\n",
     "ERROR[-2147483648: syntax error]",
     "ZELK: -2147483648: syntax error at +\n"},
    {"l_lowest",
     {"-l", "-2147483648"},
     "+\n",
     "ERROR[-2147483648: syntax error]",
     "ZELK: -2147483648: syntax error at +\n"},
    // A line count past the largest value wraps around to the smallest.
    {"l_line_count_wraps",
     {"-l", "2147483647"},
     "a\n+\n",
     "VAR[a]\nERROR[-2147483648: syntax error]",
     "ZELK: -2147483648: syntax error at +\n"},
    {"l_line_count_wraps_at_line_end",
     {"-l", "2147483647"},
     "a +\n",
     "VAR[a]ERROR[-2147483648: syntax error]",
     "ZELK: -2147483648: syntax error at \n\n"},

    {"v", {"-v"}, "a\n", "", kBanner},
    {"version", {"-version"}, "a\n", "", kBanner},
    {"v_with_more_bytes", {"-vx"}, "a\n", "", kBanner},
    {"v_reads_no_input", {"-v"}, "", "", kBanner, 1, Io::kStdinClosed},
    {"v_then_x_stops_at_v", {"-v", "-x"}, "a\n", "", kBanner},
    {"v_after_l", {"-l", "3", "-v"}, "a\n", "", kBanner},
    {"v_to_full_stdout", {"-v"}, "a\n", "", kBanner, 1, Io::kStdoutFull},
    {"x", {"-x"}, "a\n", "", kBanner + "undefined option [-x]\n"},
    {"x_with_more_bytes", {"-xyz"}, "a\n", "", kBanner + "undefined option [-xyz]\n"},
    {"lone_dash", {"-"}, "a\n", "", kBanner + "undefined option [-]\n"},
    {"capital_l", {"-L"}, "a\n", "", kBanner + "undefined option [-L]\n"},
    {"x_then_v_stops_at_x", {"-x", "-v"}, "a\n", "", kBanner + "undefined option [-x]\n"},
    {"x_reads_no_input", {"-x"}, "", "", kBanner + "undefined option [-x]\n", 1, Io::kStdinClosed},
    {"file_name", {"input.txt"}, "a\n", "", "zelk:undefined option...[input.txt]\n"},
    {"file_name_reads_no_input",
     {"input.txt"},
     "",
     "",
     "zelk:undefined option...[input.txt]\n",
     1,
     Io::kStdinClosed},
    {"empty_argument", {""}, "a\n", "", "zelk:undefined option...[]\n"},
    {"file_name_then_v", {"a b", "-v"}, "a\n", "", "zelk:undefined option...[a b]\n"},
    {"l_then_file_name",
     {"-l", "3", "input.txt"},
     "",
     "",
     "zelk:undefined option...[input.txt]\n",
     1,
     Io::kStdinClosed},
};
// Arguments act from left to right, and -l takes the next argument whatever it looks like. In "-l
// -l 7" the second -l is the value of the first, so 7 is left over and rejected as a file name. A
// final -l without a value keeps the current number: 1 by default, but 0 after "-lx". Rows that
// end at the options close standard input to show it is never read, since a read would give status
// 2. Values are clamped to the 32-bit range, whereas counting lines past 2147483647 wraps to
// -2147483648.
INSTANTIATE_TEST_SUITE_P(CommandLine, EndToEnd, ::testing::ValuesIn(kCommandLine), case_name);

// Numbers, operators, blanks, comments, continuations and skipped bytes.
const Case kTokens[] = {
    {"number_exponent_after_fraction",
     {},
     "1.5e+3\n1.5e3\n1.5E-3\n",
     "NUM[1.500000e+03]\nNUM[1.500000e+03]\nNUM[1.500000e-03]\n",
     ""},
    {"number_leading_point", {}, ".5\n", "NUM[5.000000e-01]\n", ""},
    {"number_leading_zeros", {}, "007\n", "NUM[7.000000e+00]\n", ""},
    {"number_point_then_blank", {}, "1. f\n", "NUM[1.000000e+00]EXEC[f,1]\n", ""},
    {"number_point_then_name", {}, "1.x\n", "NUM[1.000000e+00]EXEC[x,1]\n", ""},
    {"number_two_points",
     {},
     "1.2.3\n",
     "NUM[1.200000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at .3\n"},
    {"number_e_without_digits",
     {},
     "1.5e\n",
     "NUM[1.500000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at e\n"},
    {"number_e_sign_without_digits",
     {},
     "1.5e+\n",
     "NUM[1.500000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at e\n"},
    {"number_exponent_needs_fraction",
     {},
     "1e3\n",
     "NUM[1.000000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at e3\n"},
    {"number_no_hex",
     {},
     "0x1F\n",
     "NUM[0.000000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at x1F\n"},
    {"number_then_name",
     {},
     "12abc\n",
     "NUM[1.200000e+01]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at abc\n"},
    {"number_beyond_double", {}, "1.0e400\n", "NUM[Inf]\n", ""},
    {"number_single_precision",
     {},
     "2\n0.1\n0.99999997\n16777217\n3.4e38\n1.0e39\n1.0e-40\n1.0e-46\n123456789012\n",
     "NUM[2.000000e+00]\nNUM[1.000000e-01]\nNUM[9.999999e-01]\nNUM[1.677722e+07]\n"
     "NUM[3.400000e+38]\nNUM[Inf]\nNUM[9.999946e-41]\nNUM[0.000000e+00]\nNUM[1.234568e+11]\n",
     ""},

    {"operators_run_together",
     {},
     "a<b<=c>d>=e==!f!=g&&&h|||i\n",
     "VAR[a]VAR[b]VAR[c]VAR[d]VAR[e]VAR[f]EXEC[:not,1]VAR[g]EXEC[:ne,2]EXEC[:eq,2]"
     "EXEC[:ge,2]EXEC[:gt,2]EXEC[:le,2]EXEC[:lt,2]VAR[h]EXEC[:and,2]VAR[i]EXEC[:or,2]\n",
     ""},
    {"operator_lt_then_le", {}, "a<<=b\n", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at <=\n"},
    {"operator_gt_then_ge", {}, "a>>=b\n", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at >=\n"},
    {"operator_ge_then_eq", {}, "a>===b\n", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at ==\n"},
    {"operator_eq_then_assign",
     {},
     "a===b\n",
     "VAR[a]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at =\n"},
    {"operator_not_then_ne",
     {},
     "a==!!=b\n",
     "VAR[a]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at !=\n"},
    {"operator_ne_both_forms", {}, "a<>b\na!=b\n", "VAR[a]VAR[b]EXEC[:ne,2]\nVAR[a]VAR[b]EXEC[:ne,2]\n", ""},
    {"operator_ne_token_text", {}, "<>\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at <>\n"},
    {"operator_third_ampersand_skipped", {}, "a&&&b\n", "VAR[a]VAR[b]EXEC[:and,2]\n", ""},
    {"operator_third_bar_skipped", {}, "a|||b\n", "VAR[a]VAR[b]EXEC[:or,2]\n", ""},
    {"operator_single_ampersand_skipped",
     {},
     "a&b\n",
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at b\n"},
    {"operator_single_bar_skipped", {}, "a|b\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at b\n"},

    {"names",
     {},
     "x_1 + _tmp + A1 + a\n",
     "VAR[x_1]VAR[_tmp]EXEC[:add,2]VAR[A1]EXEC[:add,2]VAR[a]EXEC[:add,2]\n",
     ""},
    {"blanks_and_tabs", {}, "\t a\t+ \tb \t\n", "VAR[a]VAR[b]EXEC[:add,2]\n", ""},
    {"other_bytes_skipped", {}, "a $+:; b?[]{}~`@%^\n", "VAR[a]VAR[b]EXEC[:add,2]\n", ""},
    {"control_and_high_bytes_skipped", {}, "a\x80+\xe9\0b\x01\x7f\xff\n"s, "VAR[a]VAR[b]EXEC[:add,2]\n", ""},
    {"byte_233_between_names",
     {},
     "abc\xe9"
     "d\n",
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at d\n"},
    {"zero_byte_between_names", {}, "abc\0d\n"s, "ERROR[1: syntax error]", "ZELK: 1: syntax error at d\n"},

    {"comment_whole_line", {}, "# note\n+\n", "ERROR[2: syntax error]", "ZELK: 2: syntax error at +\n"},
    {"comment_joins_next_line",
     {},
     "x = 1 # note\ny = 2\n",
     "NUM[1.000000e+00]ERROR[2: syntax error]",
     "ZELK: 2: syntax error at y\n"},
    {"comment_continues_statement", {}, "a + # note\nb\n", "VAR[a]VAR[b]EXEC[:add,2]\n", ""},
    {"comment_holds_any_byte",
     {},
     "x = 1 # c\0d\xff\"'\\\n+ 2\n"s,
     "NUM[1.000000e+00]NUM[2.000000e+00]EXEC[:add,2]=>x\n",
     ""},
    {"comment_then_end_of_input",
     {},
     "a + # note\n",
     "VAR[a]ERROR[2: syntax error]",
     "ZELK: 2: syntax error at \n"},
    {"hash_without_newline_is_skipped",
     {},
     "#1",
     "NUM[1.000000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at \n"},
    {"continuation", {}, "a + \\\nb\n", "VAR[a]VAR[b]EXEC[:add,2]\n", ""},
    {"continuation_counts_line",
     {},
     "a + \\\nb +\n",
     "VAR[a]VAR[b]EXEC[:add,2]ERROR[3: syntax error]",
     "ZELK: 3: syntax error at \n\n"},
    {"backslash_before_other_byte_skipped", {}, "a \\+ b\n", "VAR[a]VAR[b]EXEC[:add,2]\n", ""},
    {"cr_lf_line_ends", {}, "a + b\r\nc\r\n", "VAR[a]VAR[b]EXEC[:add,2]\nVAR[c]\n", ""},
    {"backslash_before_cr_lf_is_no_continuation",
     {},
     "a + \\\r\nb\n",
     "VAR[a]ERROR[2: syntax error]",
     "ZELK: 2: syntax error at \n\n"},
};
// The scanner takes the longest match, so "a<<=b" is read as "<" and "<=", and the error falls on
// "<=". An exponent needs a fraction before it: "1e3" is the number 1 followed by the name e3.
// Values are rounded to single precision, so 16777217 becomes 16777216 and prints as 1.677722e+07.
// A comment swallows its own newline, which joins the next line to the statement, yet the line is
// still counted. In byte_233_between_names the literal is split after \xe9 because d is a
// hexadecimal digit and would otherwise be taken into the escape.
INSTANTIATE_TEST_SUITE_P(Tokens, EndToEnd, ::testing::ValuesIn(kTokens), case_name);

// Double- and single-quoted literals.
const Case kLiterals[] = {
    {"string_bracket_doubled", {}, "\"a]b\"\n", "STR[a]]b]\n", ""},
    {"qstring_brackets", {}, "'[x]'\n", "QSTR[[x]]]\n", ""},
    {"empty_literals", {}, "\"\"\n''\n", "STR[]\nQSTR[]\n", ""},
    {"string_backslash_pairs_kept", {}, "\"a\\\"b\" + \"\\\\\"\n", "STR[a\\\"b]STR[\\\\]EXEC[:add,2]\n", ""},
    {"qstring_has_no_escapes", {}, "'a\\'\n", "QSTR[a\\]\n", ""},
    {"other_quote_inside", {}, "'say \"hi\"', \"it's\"\n", "QSTR[say \"hi\"]STR[it's]\n", ""},
    {"hash_inside_literals", {}, "\"a#b\" + '#'\n", "STR[a#b]QSTR[#]EXEC[:add,2]\n", ""},
    {"identical_literals", {}, "\"a\", \"b\", \"a\"\n", "STR[a]STR[b]STR[a]\n", ""},
    {"unclosed_single_quote_skipped", {}, "'abc\n", "VAR[abc]\n", ""},
    {"string_token_text", {}, "a \"x\"\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at x\"\n"},
    {"string_token_text_not_escaped",
     {},
     "a \"a]b\"\n",
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at a]b\"\n"},
    {"empty_string_token_text", {}, "a \"\"\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at \"\n"},
    {"qstring_token_text", {}, "a '[x]'\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at '[x]'\n"},
    // A newline inside a literal is part of it and is not counted as a line.
    {"string_spans_lines",
     {},
     "a = \"x\ny\"\nb +\n",
     "STR[x\ny]=>a\nVAR[b]ERROR[3: syntax error]",
     "ZELK: 3: syntax error at \n\n"},
    {"qstring_spans_lines",
     {},
     "a = 'x\ny'\nb +\n",
     "QSTR[x\ny]=>a\nVAR[b]ERROR[3: syntax error]",
     "ZELK: 3: syntax error at \n\n"},
    // A backslash and a newline inside a double-quoted literal stay in it.
    {"string_backslash_newline", {}, "a = \"x\\\ny\"\n", "STR[x\\\ny]=>a\n", ""},
    {"string_backslash_newline_in_expression", {}, "a + \"x\\\ny\"\n", "VAR[a]STR[x\\\ny]EXEC[:add,2]\n", ""},
    {"string_backslash_newline_not_counted",
     {},
     "a = \"x\\\ny\"\nb +\n",
     "STR[x\\\ny]=>a\nVAR[b]ERROR[3: syntax error]",
     "ZELK: 3: syntax error at \n\n"},
    // A double-quoted literal still open at the end of the input is a
    // syntax error there, even where the input could otherwise end.
    {"unclosed_string_in_assignment",
     {},
     "a = \"abc",
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at \n"},
    {"unclosed_string_after_statement",
     {},
     "a\n\"abc",
     "VAR[a]\nERROR[2: syntax error]",
     "ZELK: 2: syntax error at \n"},
    {"unclosed_string_holding_newlines",
     {},
     "a\n\"abc\ndef\n",
     "VAR[a]\nERROR[2: syntax error]",
     "ZELK: 2: syntax error at \n"},
    {"unclosed_string_ending_in_backslash",
     {},
     "\"x\\",
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at \n"},
    {"unclosed_string_ending_in_backslash_after_statement",
     {},
     "a\n\"x\\",
     "VAR[a]\nERROR[2: syntax error]",
     "ZELK: 2: syntax error at \n"},
    // A 0 byte inside a literal is kept, in the output and in diagnostics.
    {"string_keeps_zero_byte", {}, "\"a\0b\"\n"s, "STR[a\0b]\n"s, ""},
    {"qstring_keeps_zero_byte", {}, "'a\0b'\n"s, "QSTR[a\0b]\n"s, ""},
    {"bracket_after_zero_byte_doubled",
     {},
     "\"a\0]b\" + '\0]'\n"s,
     "STR[a\0]]b]QSTR[\0]]]EXEC[:add,2]\n"s,
     ""},
    {"string_token_text_with_zero_byte",
     {},
     "a \"x\0y\"\n"s,
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at x\0y\"\n"s},
    {"qstring_token_text_with_zero_byte",
     {},
     "a 'x\0y'\n"s,
     "ERROR[1: syntax error]",
     "ZELK: 1: syntax error at 'x\0y'\n"s},
};
INSTANTIATE_TEST_SUITE_P(Literals, EndToEnd, ::testing::ValuesIn(kLiterals), case_name);

// Statements that are translated.
const Case kGrammar[] = {
    {"call_in_assignment", {}, "x = f(a, 2)\n", "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n", ""},
    {"arithmetic_precedence",
     {},
     "a + b * c - d / e\n",
     "VAR[a]VAR[b]VAR[c]EXEC[:mul,2]EXEC[:add,2]VAR[d]VAR[e]EXEC[:div,2]EXEC[:sub,2]\n",
     ""},
    {"minus_groups_left", {}, "a - b - c\n", "VAR[a]VAR[b]EXEC[:sub,2]VAR[c]EXEC[:sub,2]\n", ""},
    {"slash_groups_left", {}, "a / b * c\n", "VAR[a]VAR[b]EXEC[:div,2]VAR[c]EXEC[:mul,2]\n", ""},
    {"parentheses", {}, "p = (a + b) * c\n", "VAR[a]VAR[b]EXEC[:add,2]VAR[c]EXEC[:mul,2]=>p\n", ""},
    {"comparisons_group_right", {}, "a < b == c\n", "VAR[a]VAR[b]VAR[c]EXEC[:eq,2]EXEC[:lt,2]\n", ""},
    {"comparison_chain", {}, "a < b < c\n", "VAR[a]VAR[b]VAR[c]EXEC[:lt,2]EXEC[:lt,2]\n", ""},
    {"and_or_one_level", {}, "a || b && !c\n", "VAR[a]VAR[b]EXEC[:or,2]VAR[c]EXEC[:not,1]EXEC[:and,2]\n", ""},
    {"or_then_and", {}, "a || b && c\n", "VAR[a]VAR[b]EXEC[:or,2]VAR[c]EXEC[:and,2]\n", ""},
    {"comparisons_above_and",
     {},
     "a == b && c < d\n",
     "VAR[a]VAR[b]EXEC[:eq,2]VAR[c]VAR[d]EXEC[:lt,2]EXEC[:and,2]\n",
     ""},
    {"comma_lowest", {}, "a && b, c\n", "VAR[a]VAR[b]EXEC[:and,2]VAR[c]\n", ""},
    {"dot_after_negation_and_sum",
     {},
     "y = -a.f + 0.5\n",
     "VAR[a]NUM[-1.000000e+00]EXEC[:mul,2]EXEC[f,1]NUM[5.000000e-01]EXEC[:add,2]=>y\n",
     ""},
    {"dot_over_sum", {}, "a + b.f\n", "VAR[a]VAR[b]EXEC[:add,2]EXEC[f,1]\n", ""},
    {"dot_over_product", {}, "a * b.f\n", "VAR[a]VAR[b]EXEC[:mul,2]EXEC[f,1]\n", ""},
    {"dot_over_not", {}, "!a.f\n", "VAR[a]EXEC[:not,1]EXEC[f,1]\n", ""},
    {"dot_under_comparison", {}, "a == b.f\n", "VAR[a]VAR[b]EXEC[f,1]EXEC[:eq,2]\n", ""},
    {"dot_under_and", {}, "a && b.f\n", "VAR[a]VAR[b]EXEC[f,1]EXEC[:and,2]\n", ""},
    {"dot_under_comma", {}, "a, b.f\n", "VAR[a]VAR[b]EXEC[f,1]\n", ""},
    {"dot_chain", {}, "a.f.g\n", "VAR[a]EXEC[f,1]EXEC[g,1]\n", ""},
    {"nested_calls", {}, "f(a, g(b, c), d)\n", "VAR[a]VAR[b]VAR[c]EXEC[g,2]VAR[d]EXEC[f,3]\n", ""},
    {"dot_after_call", {}, "f(a, b).g\n", "VAR[a]VAR[b]EXEC[f,2]EXEC[g,1]\n", ""},
    {"literals_and_empty_call",
     {},
     "msg = say(\"hi\", 'x'), now()\n",
     "STR[hi]QSTR[x]EXEC[say,2]EXEC[now,0]=>msg\n",
     ""},
    {"double_negation",
     {},
     "--x\n",
     "VAR[x]NUM[-1.000000e+00]EXEC[:mul,2]NUM[-1.000000e+00]EXEC[:mul,2]\n",
     ""},
    {"comma_list_assigned", {}, "x = a, b\n", "VAR[a]VAR[b]=>x\n", ""},
    {"comma_list_statement", {}, "a, b\n", "VAR[a]VAR[b]\n", ""},
    {"empty_call", {}, "f()\n", "EXEC[f,0]\n", ""},
    {"call_of_empty_call", {}, "f(g())\n", "EXEC[g,0]EXEC[f,1]\n", ""},
    {"blank_before_call_parenthesis", {}, "f (a)\n", "VAR[a]EXEC[f,1]\n", ""},
    {"postfix_call", {}, "x.f\n", "VAR[x]EXEC[f,1]\n", ""},
    {"negative_number", {}, "-2\n", "NUM[2.000000e+00]NUM[-1.000000e+00]EXEC[:mul,2]\n", ""},
    {"negation_before_product",
     {},
     "-a * b\n",
     "VAR[a]NUM[-1.000000e+00]EXEC[:mul,2]VAR[b]EXEC[:mul,2]\n",
     ""},
    {"negated_call", {}, "-f(x)\n", "VAR[x]EXEC[f,1]NUM[-1.000000e+00]EXEC[:mul,2]\n", ""},
    {"subtract_negation", {}, "a - -b\n", "VAR[a]VAR[b]NUM[-1.000000e+00]EXEC[:mul,2]EXEC[:sub,2]\n", ""},
    {"not_before_comparison", {}, "!a == b\n", "VAR[a]EXEC[:not,1]VAR[b]EXEC[:eq,2]\n", ""},
    {"negated_not", {}, "-!a\n", "VAR[a]EXEC[:not,1]NUM[-1.000000e+00]EXEC[:mul,2]\n", ""},
    {"assign_without_blanks", {}, "x=1\n", "NUM[1.000000e+00]=>x\n", ""},
    {"assign_parenthesised_name", {}, "x = (a)\n", "VAR[a]=>x\n", ""},
    {"several_lines", {}, "a\n\nb = 1\n", "VAR[a]\nNUM[1.000000e+00]=>b\n", ""},
    {"single_newline", {}, "\n", "", ""},
    {"only_empty_lines", {}, "\n\n\n", "", ""},
};
// Output is in postfix order, operands first and then EXEC with the operator and its operand
// count. Unary minus has no operator of its own and appears as a multiplication by -1. Comparisons
// group to the right, so "a < b == c" means a < (b == c), while && and || share one level and
// group to the left. The dot binds more loosely than arithmetic, negation and !, but tighter than
// comparisons: "a + b.f" applies f to the whole sum, and "a == b.f" applies it to b alone. Empty
// lines print nothing.
INSTANTIATE_TEST_SUITE_P(Grammar, EndToEnd, ::testing::ValuesIn(kGrammar), case_name);

// The first syntax error ends the translation; what was printed stays.
const Case kSyntaxErrors[] = {
    {"empty_input", {}, "", "ERROR[1: syntax error]", "ZELK: 1: syntax error at \n"},
    {"line_end_after_operator", {}, "a +\n", "VAR[a]ERROR[2: syntax error]", "ZELK: 2: syntax error at \n\n"},
    {"missing_last_newline", {}, "a + b", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at \n"},
    {"missing_last_newline_numbers",
     {},
     "1 + 2",
     "NUM[1.000000e+00]NUM[2.000000e+00]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at \n"},
    {"missing_last_newline_after_lines",
     {},
     "a\nb",
     "VAR[a]\nERROR[2: syntax error]",
     "ZELK: 2: syntax error at \n"},
    {"right_parenthesis_alone", {}, ")\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at )\n"},
    {"two_names", {}, "a b\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at b\n"},
    {"two_numbers", {}, "1 2\n", "NUM[1.000000e+00]ERROR[1: syntax error]", "ZELK: 1: syntax error at 2\n"},
    {"stops_at_first_error",
     {},
     "a\nb +\nc\n",
     "VAR[a]\nVAR[b]ERROR[3: syntax error]",
     "ZELK: 3: syntax error at \n\n"},
    {"first_line_numbered_10",
     {"-l", "10"},
     "x = 1\na +\n",
     "NUM[1.000000e+00]=>x\nVAR[a]ERROR[12: syntax error]",
     "ZELK: 12: syntax error at \n\n"},
    {"no_unary_plus", {}, "+2\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at +\n"},
    {"double_assignment", {}, "a = b = c\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at =\n"},
    {"assignment_after_comma",
     {},
     "a = b, c = d\n",
     "VAR[b]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at =\n"},
    {"assign_to_parenthesised_name",
     {},
     "(a) = 1\n",
     "VAR[a]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at =\n"},
    {"assign_inside_parentheses", {}, "(a = 1)\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at =\n"},
    {"assign_to_call",
     {},
     "f(x) = 1\n",
     "VAR[x]EXEC[f,1]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at =\n"},
    {"assign_to_postfix_call",
     {},
     "x.y = 1\n",
     "VAR[x]EXEC[y,1]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at =\n"},
    {"assign_nothing", {}, "x =\n", "ERROR[2: syntax error]", "ZELK: 2: syntax error at \n\n"},
    {"assign_without_target", {}, "= 1\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at =\n"},
    {"arguments_after_postfix_call",
     {},
     "a.f(x)\n",
     "VAR[a]EXEC[f,1]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at (\n"},
    {"call_of_call_result",
     {},
     "f(a)(b)\n",
     "VAR[a]EXEC[f,1]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at (\n"},
    {"dot_then_line_end", {}, "a.\n", "VAR[a]ERROR[2: syntax error]", "ZELK: 2: syntax error at \n\n"},
    {"dot_then_number", {}, "a. 1\n", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at 1\n"},
    {"name_then_fraction", {}, "a.1\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at .1\n"},
    {"dot_then_parenthesis", {}, "a.(b)\n", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at (\n"},
    {"trailing_comma_in_call", {}, "f(a,)\n", "VAR[a]ERROR[1: syntax error]", "ZELK: 1: syntax error at )\n"},
    {"comma_alone_in_call", {}, "f(,)\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at ,\n"},
    {"two_names_in_call", {}, "f(a b)\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at b\n"},
    {"empty_parentheses", {}, "()\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at )\n"},
    {"name_then_right_parenthesis", {}, "a )\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at )\n"},
    {"negation_then_right_parenthesis",
     {},
     "-a )\n",
     "VAR[a]NUM[-1.000000e+00]EXEC[:mul,2]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at )\n"},
    {"sum_then_right_parenthesis",
     {},
     "a + b)\n",
     "VAR[a]VAR[b]EXEC[:add,2]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at )\n"},
    {"operator_then_right_parenthesis",
     {},
     "a + )\n",
     "VAR[a]ERROR[1: syntax error]",
     "ZELK: 1: syntax error at )\n"},
    {"unclosed_parenthesis", {}, "(a\n", "VAR[a]ERROR[2: syntax error]", "ZELK: 2: syntax error at \n\n"},
    {"name_then_not", {}, "a!b\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at !\n"},
    {"name_then_string", {}, "a \"x\"\n", "ERROR[1: syntax error]", "ZELK: 1: syntax error at x\"\n"},
};
INSTANTIATE_TEST_SUITE_P(SyntaxErrors, EndToEnd, ::testing::ValuesIn(kSyntaxErrors), case_name);

// Operand counts of calls. The commas of a parenthesised list that no call
// consumes stay counted until the next call or the end of the statement.
const Case kOperandCounts[] = {
    {"list_then_postfix_call", {}, "(a, b).f\n", "VAR[a]VAR[b]EXEC[f,2]\n", ""},
    {"list_as_first_argument", {}, "f((a, b), c)\n", "VAR[a]VAR[b]VAR[c]EXEC[f,3]\n", ""},
    {"inner_call_takes_list", {}, "f((a, b), g(c))\n", "VAR[a]VAR[b]VAR[c]EXEC[g,2]EXEC[f,2]\n", ""},
    {"list_then_later_call", {}, "(a, b) + f(c)\n", "VAR[a]VAR[b]VAR[c]EXEC[f,2]EXEC[:add,2]\n", ""},
    {"list_then_empty_call", {}, "(a, b) + f()\n", "VAR[a]VAR[b]EXEC[f,0]EXEC[:add,2]\n", ""},
    {"statement_end_discards_list", {}, "a, b\nx.f\n", "VAR[a]VAR[b]\nVAR[x]EXEC[f,1]\n", ""},
    {"assignment_end_discards_list", {}, "x = a, b\nf(c)\n", "VAR[a]VAR[b]=>x\nVAR[c]EXEC[f,1]\n", ""},
    {"arguments_with_operators",
     {},
     "f(a && b, c < d)\n",
     "VAR[a]VAR[b]EXEC[:and,2]VAR[c]VAR[d]EXEC[:lt,2]EXEC[f,2]\n",
     ""},
};
// In "(a, b) + f(c)" the comma of the list is still counted when f is reached, so f is printed
// with 2 operands although it was given one. An empty call prints 0 whatever is pending. In "f((a,
// b), g(c))" g takes the list's comma and prints 2. The outer comma counts only after g is
// complete, so f prints 2 as well. A change to the counting must keep these results.
INSTANTIATE_TEST_SUITE_P(OperandCounts, EndToEnd, ::testing::ValuesIn(kOperandCounts), case_name);

// Unreadable standard input and unwritable standard output.
const Case kInputOutput[] = {
    {"stdin_closed", {}, "", "", "input in flex scanner failed\n", 2, Io::kStdinClosed},
    {"stdin_directory", {}, "", "", "input in flex scanner failed\n", 2, Io::kStdinDirectory},
    {"stdout_full", {}, "a\n", "", "zelk: write error: No space left on device\n", 2, Io::kStdoutFull},
    {"stdout_full_after_syntax_error",
     {},
     "a +\n",
     "",
     "ZELK: 2: syntax error at \n\nzelk: write error: No space left on device\n",
     2,
     Io::kStdoutFull},
    {"stdout_full_nothing_written", {}, "\n\n", "", "", 1, Io::kStdoutFull},
};
// A write error replaces status 1 with 2 and is reported after any syntax error diagnostic. Two
// empty lines produce no output at all, so nothing can fail to be written and
// stdout_full_nothing_written keeps status 1 even on a full device.
INSTANTIATE_TEST_SUITE_P(InputOutput, EndToEnd, ::testing::ValuesIn(kInputOutput), case_name);

// ---------------------------------------------------------------------------
// Generated inputs

template <class... Parts>
std::string cat(const Parts&... parts) {
  // Accepts strings, C strings and single characters, whatever std::string can append. A C string
  // is cut at its first 0 byte, so pieces holding such bytes must be std::string. An integer would
  // be appended as one character, not as its digits.
  std::string s;
  ((s += parts), ...);
  return s;
}

// For runs without options and with ordinary pipes. Status 1 is right for both outcomes, a full
// translation and a syntax error. The output goes through same_bytes because a deep chain prints
// about 300,000 bytes, while the diagnostics are short enough to be shown whole.
void expect_run(const std::string& input, const std::string& out, const std::string& err) {
  const Result r = run_zelk({}, input);
  EXPECT_TRUE(same_bytes(r.out, out)) << "standard output";
  EXPECT_EQ(r.err, err) << "standard error";
  EXPECT_EQ(r.status, 1) << "exit status";
}

// What a single unary minus adds after its operand. A chain of n minuses prints the operand once
// and then this text n times, as each minus is applied only when everything to its right is
// complete.
const std::string kNegate = "NUM[-1.000000e+00]EXEC[:mul,2]";

// The parse stack holds 10,000 entries, the bottom one included. On the first
// line nothing else is below the statement, so it may hold 9,999 symbols.

TEST(ParseStack, PrefixMinusChain) {
  // 9,998 minuses and the name make 9,999 symbols, which just fit. Nothing can be reduced before
  // the name arrives, so every minus occupies an entry.
  expect_run(cat(std::string(9998, '-'), "a\n"), cat("VAR[a]", repeat(kNegate, 9998), "\n"), "");
  // With one minus more there is no entry left for the name, so the name is the token reported. It
  // is not printed, and no minus has been applied yet, so the output holds nothing but the error.
  expect_run(cat(std::string(9999, '-'), "a\n"), "ERROR[1: yacc stack overflow]",
             "ZELK: 1: yacc stack overflow at a\n");
}

TEST(ParseStack, NestedParentheses) {
  // The deepest point is 9,997 opening parentheses, the inner expression and one closing
  // parenthesis, 9,999 symbols in all. Each completed pair then shrinks to one expression, so the
  // remaining closing parentheses need no further room.
  expect_run(cat(std::string(9997, '('), "a", std::string(9997, ')'), "\n"), "VAR[a]\n", "");
  // With 9,998 opening parentheses the name still fits as symbol 9,999 and is printed when the
  // parser sees what follows it. The first closing parenthesis would be symbol 10,000 and
  // overflows.
  expect_run(cat(std::string(9998, '('), "a", std::string(9998, ')'), "\n"),
             "VAR[a]ERROR[1: yacc stack overflow]", "ZELK: 1: yacc stack overflow at )\n");
}

TEST(ParseStack, CallArguments) {
  // Arguments stay on the stack until the list ends: f, the parenthesis and the first argument
  // take 3 entries, and each further argument takes 2, so 3 + 2 * 4998 = 9,999. The closing
  // parenthesis fits because the list is reduced before it is pushed.
  expect_run(cat("f(a", repeat(", a", 4998), ")\n"), cat(repeat("VAR[a]", 4999), "EXEC[f,4999]\n"), "");
  // After 4,999 arguments the stack is full, so the next comma overflows. The last argument is
  // never read, which is why only 4,999 names are printed.
  expect_run(cat("f(a", repeat(", a", 4999), ")\n"),
             cat(repeat("VAR[a]", 4999), "ERROR[1: yacc stack overflow]"),
             "ZELK: 1: yacc stack overflow at ,\n");
}

TEST(ParseStack, ComparisonChain) {
  // Comparisons group to the right, so none can be applied until the line ends: 1 + 2 * 4999 =
  // 9,999 symbols. This is also why all the names come first in the output and all the operators
  // after them.
  expect_run(cat("a", repeat(" < a", 4999), "\n"),
             cat(repeat("VAR[a]", 5000), repeat("EXEC[:lt,2]", 4999), "\n"), "");
  // The 5,000th name fills the stack, so the following "<" is the token that overflows, and the
  // 5,001st name is never reached.
  expect_run(cat("a", repeat(" < a", 5000), "\n"),
             cat(repeat("VAR[a]", 5000), "ERROR[1: yacc stack overflow]"),
             "ZELK: 1: yacc stack overflow at <\n");
}

TEST(ParseStack, LeftGroupingChainHasNoLimit) {
  // Each sum is reduced as soon as the next + is seen, so the expression never needs more than
  // three entries: left side, operator and right side. The chain has twice as many operators as
  // the whole stack could hold, and the output alternates names and additions.
  expect_run(cat("a", repeat(" + a", 19999), "\n"), cat("VAR[a]", repeat("VAR[a]EXEC[:add,2]", 19999), "\n"),
             "");
}

// After the first line the finished lines stay on the stack as one entry, so
// a later statement has room for one symbol less.
TEST(ParseStack, LaterLineHasOneEntryLess) {
  // 9,997 minuses and the name are 9,998 symbols. With the entry for the finished line and the
  // bottom entry they fill all 10,000.
  expect_run(cat("b\n", std::string(9997, '-'), "a\n"), cat("VAR[b]\nVAR[a]", repeat(kNegate, 9997), "\n"),
             "");
  // This chain of 9,998 minuses fits on the first line, as PrefixMinusChain shows, but here the
  // finished line takes the entry that the name would need. The error carries line number 2.
  expect_run(cat("b\n", std::string(9998, '-'), "a\n"), "VAR[b]\nERROR[2: yacc stack overflow]",
             "ZELK: 2: yacc stack overflow at a\n");
}

TEST(ParseStack, ManyDeepLines) {
  // 9,997 minuses is the greatest depth that fits on every line, as the later ones have one entry
  // less. If a statement left even one extra entry behind, the next line would overflow.
  const std::string line = cat(std::string(9997, '-'), "a\n");
  const std::string out = cat("VAR[a]", repeat(kNegate, 9997), "\n");
  expect_run(repeat(line, 5), repeat(out, 5), "");
}

// Tokens and inputs longer than the scanner's buffer.

TEST(LongInput, Name) {
  // A single token of 30,001 bytes, which the scanner must gather across several reads and return
  // unbroken.
  const std::string name = cat("n", repeat("x1", 15000));
  expect_run(cat(name, "\n"), cat("VAR[", name, "]\n"), "");
}

TEST(LongInput, StringOverManyLines) {
  const std::string body = repeat(cat(std::string(79, 'q'), "\n"), 500);
  expect_run(cat("s = \"", body, "\"\nt +\n"), cat("STR[", body, "]=>s\nVAR[t]ERROR[3: syntax error]"),
             "ZELK: 3: syntax error at \n\n");
}

TEST(LongInput, StringWithZeroBytesAndBrackets) {
  // The length is given as 8 because the array also holds a terminating 0 byte, which the index i
  // % 8 never reaches. The backslashes must stay a pair, so that the first escapes the second and
  // neither affects the z or the closing quote.
  static const char kPattern[] = "ab]\0\n\\\\z";  // 8 bytes, the backslashes a pair
  std::string body, escaped;
  // 50,000 is a multiple of 8, so the body ends on a complete pattern, with z just before the
  // closing quote. Stopping between the two backslashes would leave one that escapes the quote and
  // keeps the literal open.
  for (int i = 0; i < 50000; ++i) {
    const char c = kPattern[i % 8];
    body += c;
    escaped += c;
    // The bracket is the only byte that changes on output, so 6,250 patterns make the expected
    // text 56,250 bytes long. Backslash pairs, 0 bytes and newlines are expected exactly as they
    // went in.
    if (c == ']') escaped += ']';
  }
  expect_run(cat("\"", body, "\"\n"), cat("STR[", escaped, "]\n"), "");
}

TEST(LongInput, LineNumbersAcrossManyLines) {
  // The 30,000 bytes of statements span several buffer refills, so a newline lost or counted twice
  // at a refill would show up as a number other than 5001.
  expect_run(cat(repeat("x = 1\n", 5000), "+\n"),
             cat(repeat("NUM[1.000000e+00]=>x\n", 5000), "ERROR[5001: syntax error]"),
             "ZELK: 5001: syntax error at +\n");
}

TEST(LongInput, WriteErrorReportedOnce) {
  // The translation would be 700,000 bytes, far more than an ordinary output buffer, so writing
  // can fail long before the input ends. The message must still appear just once, however much
  // output follows.
  const Result r = run_zelk({}, repeat("a\n", 100000), Io::kStdoutFull);
  EXPECT_EQ(r.err, "zelk: write error: No space left on device\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
