// Runs the built zelk program as a child process for the end-to-end tests:
// its standard input fed by the test (in pieces, with pauses, or from a
// generator that may never end), closed, or opened from a path; its standard
// output and error read into strings, or its output sent to a path; with an
// optional address-space limit and a kill timeout.
#ifndef ZELK_TESTS_PROCESS_H_
#define ZELK_TESTS_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zelk_test {

// The program under test: $ZELK_BINARY when set, else the one built here.
const char* zelk_binary();

// True when $ZELK_TEST_WRAPPER names a command that every run goes through
// (valgrind, for one). Such a wrapper takes memory of its own, so tests of a
// memory limit do not hold under it.
bool wrapped();

struct Invocation {
  enum class Input { kFeed, kClosed, kPath };

  // The program to run; empty: zelk_binary().
  std::string program;
  std::vector<std::string> args;  // after the program name

  Input input_kind = Input::kFeed;
  // kFeed: `input` is written, then standard input is closed. When `feed`
  // is set it is asked for the pieces instead: it puts the next one in its
  // argument and returns false when there are no more. Writing stops early
  // when the child closes its end.
  std::string input;
  std::function<bool(std::string&)> feed;
  // The bytes go in writes of at most `write_size` bytes (0: as many as
  // the pipe takes), with `pause` after each.
  std::size_t write_size = 0;
  std::chrono::microseconds pause{0};
  // kPath: standard input is this path, opened for reading.
  std::string input_path;

  // When not empty, standard output is this path, opened for writing,
  // instead of a pipe the test reads.
  std::string output_path;
  // Standard output is closed (`>&-`); `output_path` is then not used.
  bool output_closed = false;
  // The read end of the output pipe is closed once this many bytes have
  // been read, as `| head -c N` does.
  std::size_t output_limit = std::numeric_limits<std::size_t>::max();

  // RLIMIT_AS of the child, in bytes; 0: none.
  std::uint64_t address_space_limit = 0;

  // A child still running after this long is killed. Only a hang hits it.
  std::chrono::seconds kill_after{120};
};

struct Outcome {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when the child was ended by a signal
  int signal = 0;        // the signal that ended it, or 0
  bool killed = false;   // by the kill timeout
};

Outcome run(const Invocation& invocation);

// A child that exited with `status`, for test messages.
std::string describe(const Outcome& o);

}  // namespace zelk_test

#endif  // ZELK_TESTS_PROCESS_H_
