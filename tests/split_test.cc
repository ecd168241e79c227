// End-to-end tests of zelk-split: its command line and errors, and the
// exactness of its plans. For every input in a table of hard cases, each
// split with small part sizes, every part is translated alone by zelk with
// the plan's line number, and the outputs joined as the README joins them
// must be byte for byte what one run over the whole input gives.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

using namespace std::string_literals;

// The program under test: $ZELK_SPLIT_BINARY when set, else the one built
// here.
std::string split_binary() {
  const char* env = std::getenv("ZELK_SPLIT_BINARY");
  return env != nullptr && *env != '\0' ? env : ZELK_SPLIT_BINARY;
}

struct Result {
  std::string out;
  std::string err;
  int status = -1;
};

// Standard input is `input`, through a pipe, or the file at `input_path`
// when that is given.
Result run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
           const std::string& output_path = "", const std::string& input_path = "") {
  zelk_test::Invocation inv;
  inv.program = program;
  inv.args = args;
  inv.input = input;
  inv.output_path = output_path;
  if (!input_path.empty()) {
    inv.input_kind = zelk_test::Invocation::Input::kPath;
    inv.input_path = input_path;
  }
  const zelk_test::Outcome o = zelk_test::run(inv);
  EXPECT_FALSE(o.killed) << program << " did not end";
  return {o.out, o.err, o.signal != 0 ? 128 + o.signal : o.exit_status};
}

Result split(const std::vector<std::string>& args, const std::string& input = "") {
  return run(split_binary(), args, input);
}

Result zelk(std::int32_t first_line, const std::string& input) {
  return run(zelk_test::zelk_binary(), {"-l", std::to_string(first_line)}, input);
}

// A directory of its own for each test, removed at its end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "zelk-split-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    EXPECT_FALSE(path_.empty()) << "mkdtemp";
  }
  ~TempDir() {
    if (!path_.empty()) (void)!std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Part {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::int32_t line = 0;
};

// The plan's lines, checked to be written exactly as OFFSET\tLENGTH\tLINE.
std::vector<Part> parse_plan(const std::string& plan) {
  std::vector<Part> parts;
  std::istringstream in(plan);
  std::string line;
  std::string rewritten;
  while (std::getline(in, line)) {
    Part p;
    long long line_number = 0;
    if (std::sscanf(line.c_str(), "%lu\t%lu\t%lld", &p.offset, &p.length, &line_number) != 3) break;
    p.line = static_cast<std::int32_t>(line_number);
    parts.push_back(p);
    rewritten +=
        std::to_string(p.offset) + "\t" + std::to_string(p.length) + "\t" + std::to_string(p.line) + "\n";
  }
  EXPECT_EQ(rewritten, plan) << "the plan is not in the form OFFSET<TAB>LENGTH<TAB>LINE";
  return parts;
}

std::string part_name(const std::string& prefix, std::size_t index) {
  char number[32];
  std::snprintf(number, sizeof number, "%04zu", index);
  return prefix + number;
}

// The plan zelk-split makes of `input` with `args`, the same from a file,
// from standard input (a pipe, and the file), and with the parts written as
// files.
std::vector<Part> plan(const std::string& input, const std::vector<std::string>& args) {
  TempDir dir;
  const std::string path = dir.file("in");
  write_file(path, input);

  std::vector<std::string> file_args = args;
  file_args.push_back(path);
  const Result from_file = split(file_args);
  EXPECT_EQ(from_file.err, "");
  EXPECT_EQ(from_file.status, 0);

  std::vector<std::string> stdin_args = args;
  stdin_args.push_back("-");
  EXPECT_EQ(split(stdin_args, input).out, from_file.out) << "from standard input";
  EXPECT_EQ(run(split_binary(), stdin_args, "", "", path).out, from_file.out)
      << "from standard input, a file";

  std::vector<Part> parts = parse_plan(from_file.out);
  for (const bool from_stdin : {false, true}) {
    std::vector<std::string> files_args = args;
    const std::string prefix = dir.file(from_stdin ? "stdin-part" : "file-part");
    files_args.insert(files_args.end(), {"-o", prefix, from_stdin ? "-" : path});
    const Result r = split(files_args, from_stdin ? input : "");
    EXPECT_EQ(r.out, from_file.out) << "with -o, from standard input: " << from_stdin;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(read_file(part_name(prefix, i)), input.substr(parts[i].offset, parts[i].length))
          << "part file " << i << ", from standard input: " << from_stdin;
    }
    EXPECT_NE(access(part_name(prefix, parts.size()).c_str(), F_OK), 0) << "a part file too many";
  }
  return parts;
}

// Splits `input` with `args` and checks the plan's shape, and that its
// parts translated alone and joined give what one run gives.
void expect_exact(const std::string& input, std::int32_t first_line, std::vector<std::string> args) {
  args.insert(args.end(), {"-l", std::to_string(first_line)});
  std::string where;
  for (const std::string& a : args) where += a + " ";
  SCOPED_TRACE(where);
  const std::vector<Part> parts = plan(input, args);
  ASSERT_FALSE(parts.empty());

  // In order, each after the first beginning at the newline that ends the
  // one before it; none empty unless the input is.
  EXPECT_EQ(parts.front().offset, 0u);
  EXPECT_EQ(parts.front().line, first_line);
  EXPECT_EQ(parts.back().offset + parts.back().length, input.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(parts[i].length > 0 || input.empty()) << "part " << i << " is empty";
    if (i == 0) continue;
    EXPECT_EQ(parts[i].offset, parts[i - 1].offset + parts[i - 1].length - 1) << "part " << i;
    EXPECT_EQ(input[parts[i].offset], '\n') << "part " << i;
  }

  const Result one = zelk(first_line, input);
  std::string out;
  std::string err;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Result r = zelk(parts[i].line, input.substr(parts[i].offset, parts[i].length));
    EXPECT_EQ(r.status, 1) << "part " << i;
    out += r.out;
    if (!r.err.empty()) {
      err = r.err;
      break;
    }
  }
  EXPECT_EQ(out, one.out) << "standard output";
  EXPECT_EQ(err, one.err) << "standard error";
}

struct Case {
  std::string name;
  std::string input;
  std::int32_t first_line = 1;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Statements of every kind, with literals, comments and continuations that
// run over several lines, and now and then a syntax error; the same for the
// same seed.
std::string generated(unsigned seed) {
  static const char* const kPieces[] = {
      "a",
      "b + c * 2",
      "f(a, .5)",
      "x = \"s\\\"t\"",
      "'q\nr\n'",
      "\"m\n\\\nn\"",
      "a # c\n",
      "a \\\n+ b",
      "s = 'it\"s'",
      "\"a]b\" < 'c'",
      "\r",
      "g()",
      "!a && b || c",
  };
  std::mt19937 random(seed);
  std::string s;
  for (int line = 0; line < 40; ++line) {
    const auto pieces = random() % 3;
    for (std::size_t i = 0; i <= pieces; ++i) {
      if (i > 0) s += " + ";
      s += kPieces[random() % std::size(kPieces)];
    }
    if (random() % 40 == 0) s += " +";  // a syntax error
    s += '\n';
  }
  return s;
}

const std::string kDeep = repeat("-", 9998) + "a\n";     // first line of a run only
const std::string kDeeper = repeat("-", 9999) + "a\n";   // never
const std::string kDeepest = repeat("-", 9997) + "a\n";  // any line

const Case kCases[] = {
    {"statements", "a = 1\nb = f(a, 2)\n\nc\n# note\nd = -a.f + 0.5\n"},
    {"double_quoted_over_lines", "a\nb = \"one\ntwo\\\"\nthree\nfour\"\nc\nd = \"x\n\ny\"\ne\n"},
    {"single_quoted_over_lines", "a\nb = 'one\ntwo\"\nthree\n\nfour'\nc\n'x\ny' + z\n"},
    {"comment_lines_before_cuts", "a\n# one\n# two \" '\nb # three\n+ c\n#\nd\n"},
    {"continuations", "a \\\n+ b\nc = \\\n\\\nd\n\\\ne\n"},
    {"cr_and_zero_bytes", "a\r\nb = \"x\r\n\0y\"\n'\0\r'\nc\r\n\0d\ne\n"s},
    {"unclosed_double_quote_at_end", "a\nb\nc = \"open\nd\ne\n"},
    {"single_quote_nothing_closes", "a\nb = 'x\n" + repeat("c = d\n", 30) + "e\n"},
    {"single_quote_nothing_closes_then_error", "a\n'\nb\nc\n+\nd\n"},
    {"syntax_error_mid_input", "a\nb\nc +\nd\ne\n"},
    {"syntax_error_at_line_end", "a\nb = (c\nd\n"},
    {"syntax_error_first", ")\na\nb\n"},
    {"deepest_after_the_first", "a\n" + kDeepest + "b\n"},
    {"deep_first", kDeep + "b\n"},
    {"deep_after_the_first", "a\n" + kDeep + "b\n"},
    {"deeper_after_the_first", "a\n" + kDeeper + "b\n"},
    {"deep_after_a_literal", "a = 'x\ny'\n" + kDeep},
    {"wrap_past_the_largest_line", "a\nb\nc\n)\n", 2147483646},
    {"wrap_from_the_largest_line", "a\nb + \n", 2147483647},
    {"wrap_error_after", "a\n\"x\ny\"\nb\nc\nd +\n", 2147483647},
    {"negative_first_line", "a\nb\nc +\n", -2147483647 - 1},
    {"last_line_without_newline", "a\nb\nc"},
    {"last_line_comment_without_newline", "a\nb\n# c"},
    {"empty", ""},
    {"empty_with_first_line", "", 42},
    {"only_newlines", "\n\n\n\n"},
    {"generated_1", generated(1)},
    {"generated_2", generated(2)},
    {"generated_3", generated(3), 2147483600},
    {"generated_4", generated(4)},
};

class Exactness : public ::testing::TestWithParam<Case> {};

TEST_P(Exactness, PartsJoinedAreOneRun) {
  const Case& c = GetParam();
  for (const char* bytes : {"1", "2", "3", "7", "64", "100000"})
    expect_exact(c.input, c.first_line, {"-s", bytes});
  for (const char* parts : {"1", "3", "1000"}) expect_exact(c.input, c.first_line, {"-n", parts});
  expect_exact(c.input, c.first_line, {});
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Inputs, Exactness, ::testing::ValuesIn(kCases), case_name);

// Where the parts end: at the first boundary at or after each multiple of
// the size, with the offsets, lengths and line numbers as written.
TEST(Plan, CutPoints) {
  // Boundaries at 6, 16 (after a literal that holds a newline), 18 and 25
  // (the end); the comment's newline at 22 ends no statement.
  const std::string input = "a = 1\nb = \"x\ny\"\nc\n# hi\nd\n";
  TempDir dir;
  const std::string path = dir.file("in");
  write_file(path, input);
  struct Expected {
    std::vector<std::string> args;
    std::string plan;
  };
  for (const Expected& e : std::vector<Expected>{
           {{"-s", "1"}, "0\t6\t1\n5\t11\t1\n15\t3\t2\n17\t8\t3\n"},
           {{"-s", "6"}, "0\t6\t1\n5\t11\t1\n15\t3\t2\n17\t8\t3\n"},
           {{"-s", "7"}, "0\t16\t1\n15\t10\t2\n"},
           {{"-s", "8"}, "0\t16\t1\n15\t10\t2\n"},
           {{"-s", "9"}, "0\t16\t1\n15\t3\t2\n17\t8\t3\n"},
           {{"-s", "17"}, "0\t18\t1\n17\t8\t3\n"},
           {{"-s", "19"}, "0\t25\t1\n"},
           {{"-s", "1k"}, "0\t25\t1\n"},
           {{"-n", "3"}, "0\t16\t1\n15\t3\t2\n17\t8\t3\n"},  // 9 bytes each
           {{"-n", "2"}, "0\t16\t1\n15\t10\t2\n"},           // 13 bytes each
           {{"-s", "1", "-l", "10"}, "0\t6\t10\n5\t11\t10\n15\t3\t11\n17\t8\t12\n"},
           {{"-s", "1", "-l", "2147483647"},
            "0\t6\t2147483647\n5\t11\t2147483647\n15\t3\t-2147483648\n"
            "17\t8\t-2147483647\n"},
           {{"-s1", "-l-2"}, "0\t6\t-2\n5\t11\t-2\n15\t3\t-1\n17\t8\t0\n"},
       }) {
    std::vector<std::string> args = e.args;
    args.push_back(path);
    const Result r = split(args);
    EXPECT_EQ(r.out, e.plan) << e.args[0] << " " << e.args[1];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The errors, each one line on standard error, with status 2 and no plan.
TEST(CommandLine, Errors) {
  TempDir dir;
  const std::string path = dir.file("in");
  write_file(path, "a\n");
  const std::string usage = "usage: zelk-split [-s BYTES | -n PARTS] [-l N] [-o PREFIX] FILE\n";
  struct Expected {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Expected& e : std::vector<Expected>{
           {{}, "zelk-split: no FILE given; " + usage},
           {{"-x", path}, "zelk-split: unknown option '-x'; " + usage},
           {{"--size", path}, "zelk-split: unknown option '--size'; " + usage},
           {{path, path}, "zelk-split: one FILE only, and '" + path + ("' is a second; " + usage)},
           {{path, "-s"}, "zelk-split: option -s needs a value; " + usage},
           {{"-s", "0", path}, "zelk-split: bad number for -s: '0'\n"},
           {{"-s", "x", path}, "zelk-split: bad number for -s: 'x'\n"},
           {{"-s", "-5", path}, "zelk-split: bad number for -s: '-5'\n"},
           {{"-s", "5X", path}, "zelk-split: bad number for -s: '5X'\n"},
           {{"-s", "", path}, "zelk-split: bad number for -s: ''\n"},
           {{"-s", "99999999999999999999", path},
            "zelk-split: number too large for -s: '99999999999999999999'\n"},
           {{"-s", "9999999999T", path}, "zelk-split: number too large for -s: '9999999999T'\n"},
           // Numbers whose digits wrap round 2^64 to 0 are too large, not 0.
           {{"-s", "18446744073709551616", path},
            "zelk-split: number too large for -s: '18446744073709551616'\n"},
           {{"-n", "36893488147419103232", path},
            "zelk-split: number too large for -n: '36893488147419103232'\n"},
           {{"-n", "0", path}, "zelk-split: bad number for -n: '0'\n"},
           {{"-n", "2k", path}, "zelk-split: bad number for -n: '2k'\n"},
           {{"-s", "5", "-n", "2", path}, "zelk-split: -s and -n cannot be used together\n"},
           {{"-l", "x", path},
            "zelk-split: bad number for -l: 'x' (a line number from -2147483648 to 2147483647)\n"},
           {{"-l", "2147483648", path},
            "zelk-split: bad number for -l: '2147483648' (a line number from -2147483648 to 2147483647)\n"},
           {{"-l", "-2147483649", path},
            "zelk-split: bad number for -l: '-2147483649' (a line number from -2147483648 to 2147483647)\n"},
           {{"-l", "12abc", path},
            "zelk-split: bad number for -l: '12abc' (a line number from -2147483648 to 2147483647)\n"},
           {{"-o", "", path}, "zelk-split: option -o needs a prefix that is not empty\n"},
           {{dir.file("missing")},
            "zelk-split: cannot open " + dir.file("missing") + ": No such file or directory\n"},
           {{"/"}, "zelk-split: cannot read /: Is a directory\n"},
           {{"-n", "2", "/"}, "zelk-split: cannot read /: Is a directory\n"},
           {{"-o", dir.file("no/such/dir/p"), path},
            "zelk-split: cannot create " + dir.file("no/such/dir/p") + "0000: No such file or directory\n"},
           {{"-o", dir.file("no/such/dir/p"), "-"},
            "zelk-split: cannot create " + dir.file("no/such/dir/p") + "0000: No such file or directory\n"},
       }) {
    const Result r = split(e.args);
    EXPECT_EQ(r.err, e.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
  }
}

TEST(CommandLine, OptionForms) {
  TempDir dir;
  const std::string path = dir.file("-in");  // a name that starts with '-'
  write_file(path, "a\nb\nc\n");
  const std::string plan = "0\t2\t1\n1\t3\t1\n3\t3\t2\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-s", "1", "-s", "2", "--", path},  // the last -s wins
           {"-s2", path},
           {"-n", "3", path},
           {"-n3", path},
           {"-l", "5", "-l1", "-s", "2", path},
       }) {
    const Result r = split(args);
    EXPECT_EQ(r.out, plan) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// --help and --version print on standard output and exit with 0, wherever
// they stand among the options, before any FILE is read.
TEST(CommandLine, HelpAndVersion) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-s", "1", "--help", "/no/such/file"}}) {
    const Result r = split(args);
    EXPECT_EQ(r.out.rfind("Usage: zelk-split [-s BYTES | -n PARTS] [-l N] [-o PREFIX] FILE\n", 0), 0U)
        << r.out;
    EXPECT_NE(r.out.find("  --version  "), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  const Result r = split({"--version", "-x"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "zelk-split (zelk) " ZELK_PROJECT_VERSION "\n");
  EXPECT_NE(r.out.find("\nCopyright (c) "), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // zelk's own command line has neither.
  const Result z = run(zelk_test::zelk_binary(), {"--help"}, "");
  EXPECT_EQ(z.status, 1);
  EXPECT_EQ(z.out, "");
}

// A file whose size is not what it holds: the files of /proc say 0, those
// of /sys 4096. Each is read to its end, as a named file, as standard input
// and with -n (spooled) and -o, and planned as a regular copy of the same
// bytes is.
TEST(Plan, FileWhoseSizeIsWrong) {
  TempDir dir;
  for (const std::string path : {"/proc/filesystems", "/sys/devices/system/cpu/online"}) {
    const std::string bytes = read_file(path);
    if (bytes.empty()) continue;  // not on this system
    const std::string copy = dir.file("copy");
    write_file(copy, bytes);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-s", "64"}, {"-n", "3"}, {}}) {
      std::vector<std::string> args = options;
      args.push_back(copy);
      const Result want = split(args);
      ASSERT_EQ(want.status, 0) << want.err;
      ASSERT_NE(want.out, "0\t0\t1\n");
      args.back() = path;
      const Result named = split(args);
      EXPECT_EQ(named.out, want.out) << path;
      EXPECT_EQ(named.err, "");
      EXPECT_EQ(named.status, 0);
      args.back() = "-";
      const Result from_stdin = run(split_binary(), args, "", "", path);
      EXPECT_EQ(from_stdin.out, want.out) << path << " on standard input";
      EXPECT_EQ(from_stdin.status, 0);
    }
    const std::string prefix = dir.file("part");
    const Result parts = split({"-s", "64", "-o", prefix, path});
    EXPECT_EQ(parts.status, 0);
    std::string joined;
    std::size_t count = 0;
    for (const Part& p : parse_plan(parts.out)) {
      const std::string part = read_file(part_name(prefix, count++));
      EXPECT_EQ(part, bytes.substr(p.offset, p.length)) << path;
      joined += count == 1 ? part : part.substr(1);
    }
    EXPECT_EQ(joined, bytes) << path;
  }
}

TEST(CommandLine, WriteError) {
  TempDir dir;
  const std::string path = dir.file("in");
  write_file(path, "a\n");
  const Result r = run(split_binary(), {path}, "", "/dev/full");
  EXPECT_EQ(r.err, "zelk-split: write error: No space left on device\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
