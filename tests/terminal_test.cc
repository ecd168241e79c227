// zelk at a terminal and through pipes: a typed line is translated before
// the next one is typed, and the translation is the same however the bytes
// arrive.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"

namespace {

// Reads from `fd` until `want` has been seen at the end of what was read,
// or `limit` passes. The limit only keeps a broken program from hanging the
// test; nothing here depends on how fast zelk is.
std::string read_until(int fd, const std::string& want, std::chrono::milliseconds limit) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (got.size() < want.size() || got.compare(got.size() - want.size(), want.size(), want) != 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// zelk on a pseudo-terminal with echo and output processing off, so that
// what the test reads is exactly what zelk writes.
class Terminal {
 public:
  Terminal() {
    // Canonical input (a line at a time, ^D for the end), no echo, no
    // output processing; set before the child starts, so nothing typed is
    // ever echoed.
    termios t{};
    t.c_iflag = ICRNL;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ICANON | ISIG;
    t.c_cc[VEOF] = 4;
    t.c_cc[VINTR] = 3;
    t.c_cc[VERASE] = 127;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    pid_ = forkpty(&master_, nullptr, &t, nullptr);
    if (pid_ == 0) {
      execl(zelk_test::zelk_binary(), "zelk", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }
  void type(const std::string& s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  std::string read_until(const std::string& want) {
    return ::read_until(master_, want, std::chrono::seconds(20));
  }
  // What arrives within a short while: used to show that nothing does.
  std::string read_for(std::chrono::milliseconds wait) { return ::read_until(master_, "\x01never", wait); }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
};

TEST(TerminalTest, EachTypedLineIsTranslatedAtOnce) {
  Terminal t;
  ASSERT_TRUE(t.started());
  t.type("a + b\n");
  EXPECT_EQ(t.read_until("\n"), "VAR[a]VAR[b]EXEC[:add,2]\n");
  t.type("x = f(1)\n");
  EXPECT_EQ(t.read_until("\n"), "NUM[1.000000e+00]EXEC[f,1]=>x\n");
  // A literal left open at the end of a line goes on reading lines: nothing
  // is translated until it closes.
  t.type("s = \"abc\n");
  EXPECT_EQ(t.read_for(std::chrono::milliseconds(300)), "");
  t.type("def\"\n");
  // The literal's own newline may come in a write of its own.
  EXPECT_EQ(t.read_until("=>s\n"), "STR[abc\ndef]=>s\n");
  t.type("\x04");  // end of input at the start of a line
  EXPECT_EQ(t.wait(), 1);
}

TEST(TerminalTest, PartOfAStatementIsShownBeforeItsNextLineIsRead) {
  // A comment joins the statement to the next line; what is translated of
  // it is shown before that line is asked for.
  Terminal t;
  ASSERT_TRUE(t.started());
  t.type("a + # note\n");
  EXPECT_EQ(t.read_until("VAR[a]"), "VAR[a]");
  t.type("b\n");
  EXPECT_EQ(t.read_until("\n"), "VAR[b]EXEC[:add,2]\n");
  // A statement continued with a backslash and then rejected: the part
  // shown so far, then the diagnostic, then the error token at exit.
  t.type("c +\\\n");
  EXPECT_EQ(t.read_until("VAR[c]"), "VAR[c]");
  t.type("d e\n");
  EXPECT_EQ(t.read_until("ERROR[4: syntax error]"), "ZELK: 4: syntax error at e\nERROR[4: syntax error]");
  EXPECT_EQ(t.wait(), 1);
}

TEST(TerminalTest, DiagnosticComesBeforeThePartialLine) {
  Terminal t;
  ASSERT_TRUE(t.started());
  t.type("a +\n");
  // Standard error is written at once; the partial line of the failing
  // statement follows when zelk exits.
  EXPECT_EQ(t.read_until("ERROR[2: syntax error]"),
            "ZELK: 2: syntax error at \n\nVAR[a]ERROR[2: syntax error]");
  EXPECT_EQ(t.wait(), 1);
}

// Standard output and standard error on one terminal get the bytes, in
// the order, that a line-buffered standard output stream would give them.
TEST(TerminalTest, SharedTerminalSeesWhatALineBufferedStreamShows) {
  {
    // The end of input typed twice after a partial line: the second read
    // sees the end, and once it has been seen no read reaches the terminal,
    // so nothing is written for one before the diagnostic.
    Terminal t;
    ASSERT_TRUE(t.started());
    t.type("a + b\x04");
    t.type("\x04");
    EXPECT_EQ(t.read_until("ERROR[1: syntax error]"),
              "ZELK: 1: syntax error at \nVAR[a]ERROR[1: syntax error]");
    EXPECT_EQ(t.wait(), 1);
  }
  {
    // A literal's newline ends a line of output too: what comes before it
    // is shown before the diagnostic.
    Terminal t;
    ASSERT_TRUE(t.started());
    t.type("x = \"abc\n");
    t.type("def\" +\n");
    EXPECT_EQ(t.read_until("ERROR[2: syntax error]"),
              "STR[abc\nZELK: 2: syntax error at \n\ndef]ERROR[2: syntax error]");
    EXPECT_EQ(t.wait(), 1);
  }
}

// zelk's standard output with `input` written to a pipe in pieces of
// `piece` bytes, with a pause after each so that zelk meets them as
// separate reads.
std::string through_pipe(const std::string& input, std::size_t piece, std::chrono::microseconds pause) {
  zelk_test::Invocation inv;
  inv.input = input;
  inv.write_size = piece;
  inv.pause = pause;
  zelk_test::Outcome o = zelk_test::run(inv);
  EXPECT_EQ(o.exit_status, 1) << zelk_test::describe(o);
  return o.out;
}

TEST(InputTest, SameOutputHoweverTheBytesArrive) {
  const std::vector<std::string> inputs = {
      "x = f(a, 2)\n",
      "a = \"one\ntwo\\\"]\" + 'q\n]'\n# note\nb = 1.5e+3 \\\nc\n",
      "s = 'unclosed\n1.x #abc",
      "a + b\nc +\n",
      std::string("\"a\0b\" \0 c\n", 10),
  };
  for (const std::string& input : inputs) {
    std::string whole = through_pipe(input, input.size(), std::chrono::microseconds(0));
    EXPECT_EQ(through_pipe(input, 1, std::chrono::microseconds(2000)), whole) << input;
    EXPECT_EQ(through_pipe(input, 3, std::chrono::microseconds(1000)), whole) << input;
  }
}

TEST(InputTest, LongTokensAcrossManyReads) {
  // A name and a literal far longer than one read or the first buffer.
  std::string name(30000, 'n');
  std::string body;
  for (int i = 0; i < 4000; ++i) body += "0123456789\n";
  std::string input = name + " = \"" + body + "\"\n";
  std::string expected = "STR[" + body + "]=>" + name + "\n";
  EXPECT_EQ(through_pipe(input, input.size(), std::chrono::microseconds(0)), expected);
  EXPECT_EQ(through_pipe(input, 4096, std::chrono::microseconds(200)), expected);
}

}  // namespace
