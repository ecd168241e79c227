// Uses the installed zelk library through <zelk/zelk.h> only, and checks
// what it returns. Exits 0 when every check passes.
#include <unistd.h>
#include <zelk/zelk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

int failures = 0;

// Counts a failure and goes on, so one run reports every check that fails; main turns the count
// into the exit status.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: FAILED: %s\n", what);
    ++failures;
  }
}

void check_eq(const std::string& got, std::string_view want, const char* what) {
  if (got != want) {
    // A string_view need not end in a zero byte, so the wanted text is printed with an explicit
    // length.
    std::fprintf(stderr, "consumer: FAILED: %s\n  got:  [%s]\n  want: [%.*s]\n", what, got.c_str(),
                 static_cast<int>(want.size()), want.data());
    ++failures;
  }
}

struct StreamRun {
  std::string output;
  std::string diagnostics;
  int status = -1;
};

// The rewind is needed because the stream stands at its end after being written; it also flushes
// pending output and allows the switch from writing to reading.
std::string read_all(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Two translations over pipes at the same time, each in its own thread,
// with their input lines written alternately, a line to one and then a line
// to the other. Each must come out as if it had run alone.
void interleaved(const std::string (&lines)[2][4], const int (&first_line)[2], StreamRun (&runs)[2]) {
  int fds[2][2];
  std::FILE* in[2];
  std::FILE* out[2];
  std::FILE* err[2];
  for (int k = 0; k < 2; ++k) {
    if (pipe(fds[k]) != 0) {
      std::perror("pipe");
      std::exit(2);
    }
    // The stream takes over the pipe's read end, so closing in[k] later closes that descriptor
    // too. The write end stays a bare descriptor and is closed separately.
    in[k] = fdopen(fds[k][0], "r");
    out[k] = std::tmpfile();
    err[k] = std::tmpfile();
    if (!in[k] || !out[k] || !err[k]) {
      std::perror("consumer");
      std::exit(2);
    }
  }
  std::thread threads[2];
  for (int k = 0; k < 2; ++k) {
    // k is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference, so both threads must be joined before this function returns. Each
    // thread writes only its own runs[k].
    threads[k] = std::thread(
        [&, k] { runs[k].status = zelk::translate_stream(in[k], out[k], err[k], first_line[k]); });
  }
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 2; ++k) {
      const std::string& line = lines[k][i];
      if (write(fds[k][1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::perror("write");
        std::exit(2);
      }
    }
  }
  // A translation sees the end of its input only once the write end is closed. Joining before this
  // would wait forever on a thread still reading its pipe.
  for (int k = 0; k < 2; ++k) close(fds[k][1]);
  for (int k = 0; k < 2; ++k) {
    // The join comes before the output is read, so the translation has finished with the files and
    // its status is set.
    threads[k].join();
    runs[k].output = read_all(out[k]);
    runs[k].diagnostics = read_all(err[k]);
    std::fclose(in[k]);
    std::fclose(out[k]);
    std::fclose(err[k]);
  }
}

}  // namespace

int main() {
  check(zelk::kVersion == ZELK_PACKAGE_VERSION, "the header's version is the package's");
  check(zelk::kVersion == std::to_string(ZELK_VERSION_MAJOR) + "." + std::to_string(ZELK_VERSION_MINOR) +
                              "." + std::to_string(ZELK_VERSION_PATCH),
        "the version's numbers are its string's");
  check(zelk::kVersion == zelk_version(), "the header's version is the library's");

  zelk::Translation t = zelk::translate("x = f(a, 2)\ny = -a.f + 0.5\n");
  check_eq(t.output,
           "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n"
           "VAR[a]NUM[-1.000000e+00]EXEC[:mul,2]EXEC[f,1]NUM[5.000000e-01]EXEC[:add,2]=>y\n",
           "translate: output");
  check_eq(t.diagnostics, "", "translate: no diagnostics");
  check(t.exit_status == 1 && t.accepted, "translate: accepted, status 1");

  zelk::Translation e = zelk::translate("a = 1\nb +\n", 20);
  check_eq(e.output, "NUM[1.000000e+00]=>a\nVAR[b]ERROR[22: syntax error]", "error: output");
  check_eq(e.diagnostics, "ZELK: 22: syntax error at \n\n", "error: diagnostic, numbered from 20");
  // The exit status is 1 here as in the accepted case above, so only the accepted flag and the
  // diagnostics tell the two apart.
  check(e.exit_status == 1 && !e.accepted, "error: not accepted, status 1");

  // Different names, literals and first lines in each; the second stops at
  // an error in its third line.
  const std::string lines[2][4] = {
      {"p = g(alpha, \"one\")\n", "q = alpha.h * 2\n", "r = 'x]y'\n", "alpha || beta\n"},
      {"s = \"two\" # a comment, and the statement goes on\n", "  + k(beta)\n", "t = (beta +\n", "u = 3\n"},
  };
  const int first_line[2] = {1, 100};
  StreamRun runs[2];
  interleaved(lines, first_line, runs);
  for (int k = 0; k < 2; ++k) {
    std::string whole;
    for (const std::string& line : lines[k]) whole += line;
    zelk::Translation alone = zelk::translate(whole, first_line[k]);
    check_eq(runs[k].output, alone.output, "interleaved: output as alone");
    check_eq(runs[k].diagnostics, alone.diagnostics, "interleaved: diagnostics as alone");
    check(runs[k].status == 1, "interleaved: status 1");
  }
  // Comparing with a lone run would miss a mistake common to both, so the expected text is also
  // spelled out. The ] inside the literal x]y comes out doubled.
  check_eq(runs[0].output,
           "VAR[alpha]STR[one]EXEC[g,2]=>p\n"
           "VAR[alpha]EXEC[h,1]NUM[2.000000e+00]EXEC[:mul,2]=>q\n"
           "QSTR[x]]y]=>r\n"
           "VAR[alpha]VAR[beta]EXEC[:or,2]\n",
           "interleaved: first output");
  check_eq(runs[1].output, "STR[two]VAR[beta]EXEC[k,1]EXEC[:add,2]=>s\nVAR[beta]ERROR[103: syntax error]",
           "interleaved: second output");
  check_eq(runs[1].diagnostics, "ZELK: 103: syntax error at \n\n", "interleaved: second diagnostic");

  if (failures == 0) std::puts("consumer: all checks passed");
  // A failed check gives 1, while a pipe, file or write that fails during setup has already exited
  // with 2.
  return failures == 0 ? 0 : 1;
}
