// pipe_feeder: writes a file to standard output, a pipe or a FIFO, the way a
// producer of a chosen speed and grain would, for the tests of the program
// reading from a pipe.
//
//   pipe_feeder [--pieces N | --pieces MIN-MAX] [--seed S]
//               [--pause MS] [--pause-every N] [--pipe-size N] FILE
//
//   --pieces N        write N bytes at a time (default 64k), the last piece
//                     shorter; 1 to 1M
//   --pieces MIN-MAX  pieces of random lengths from MIN to MAX, drawn from
//                     --seed S (default 1); the lengths spread evenly over
//                     the powers of two in the range, so that 1-1M writes
//                     small pieces as often as large ones
//   --pause MS        sleep MS milliseconds after each piece
//   --pause-every N   sleep after every N bytes instead: a piece that
//                     crosses a multiple of N is cut there, so the reader
//                     sees exactly N*k bytes before each pause
//   --pipe-size N     set the size of the pipe on standard output with
//                     F_SETPIPE_SZ first (4k to 1M); fails when the system
//                     refuses it or rounds it to another size
//
// Sizes take a k or M suffix (powers of 1024). A reader that goes away
// before the end (as zelk does after a syntax error, when nothing reads
// on) is the normal end of such a producer: the feeder then exits with 0.
// It exits with 2 on a bad argument, a file that cannot be read, or a
// pipe size that cannot be had.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::uint64_t kMaxPiece = std::uint64_t{1} << 20;

[[noreturn]] void usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "pipe_feeder: %s\n", problem);
  std::fputs(
      "usage: pipe_feeder [--pieces N | --pieces MIN-MAX] [--seed S]\n"
      "                   [--pause MS] [--pause-every N] [--pipe-size N] FILE\n"
      "sizes take a k or M suffix (powers of 1024)\n",
      stderr);
  std::exit(2);
}

std::uint64_t parse_size(const char* option, std::string_view text) {
  std::string s(text);
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (end == s.c_str() || errno != 0 || s[0] == '-') {
    std::fprintf(stderr, "pipe_feeder: %s needs a number, not '%s'\n", option, s.c_str());
    usage(nullptr);
  }
  std::string_view suffix(end);
  std::uint64_t scale = 1;
  if (suffix == "k" || suffix == "K") {
    scale = std::uint64_t{1} << 10;
  } else if (suffix == "m" || suffix == "M") {
    scale = std::uint64_t{1} << 20;
  } else if (!suffix.empty()) {
    std::fprintf(stderr, "pipe_feeder: %s: unknown suffix '%s'\n", option, end);
    usage(nullptr);
  }
  return static_cast<std::uint64_t>(v) * scale;
}

// The lengths of the pieces: fixed, or random over [min, max] with the
// base-2 logarithm of the length uniform.
class PieceLengths {
 public:
  PieceLengths(std::uint64_t min, std::uint64_t max, std::uint64_t seed) : min_(min), max_(max), rng_(seed) {}

  std::uint64_t next() {
    if (min_ == max_) return min_;
    std::uniform_real_distribution<double> exponent(std::log2(static_cast<double>(min_)),
                                                    std::log2(static_cast<double>(max_) + 1.0));
    auto n = static_cast<std::uint64_t>(std::exp2(exponent(rng_)));
    return std::clamp(n, min_, max_);
  }

 private:
  std::uint64_t min_;
  std::uint64_t max_;
  std::mt19937_64 rng_;
};

// Writes all of [p, p + n) to standard output. False when the reader has
// gone away; any other failure ends the program.
bool write_all(const char* p, std::uint64_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return false;
      std::fprintf(stderr, "pipe_feeder: write failed: %s\n", std::strerror(errno));
      std::exit(2);
    }
    p += w;
    n -= static_cast<std::uint64_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t min_piece = 64 << 10;
  std::uint64_t max_piece = min_piece;
  std::uint64_t seed = 1;
  std::uint64_t pause_ms = 0;
  std::uint64_t pause_every = 0;
  std::uint64_t pipe_size = 0;
  const char* path = nullptr;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "-h" || arg == "--help") usage(nullptr);
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      if (path != nullptr) usage("give one file");
      path = argv[i];
      continue;
    }
    if (i + 1 >= argc) usage("every option takes a value");
    std::string_view value(argv[++i]);
    if (arg == "--pieces") {
      std::size_t dash = value.find('-');
      min_piece = parse_size("--pieces", value.substr(0, dash));
      max_piece = dash == std::string_view::npos ? min_piece : parse_size("--pieces", value.substr(dash + 1));
    } else if (arg == "--seed") {
      seed = parse_size("--seed", value);
    } else if (arg == "--pause") {
      pause_ms = parse_size("--pause", value);
    } else if (arg == "--pause-every") {
      pause_every = parse_size("--pause-every", value);
    } else if (arg == "--pipe-size") {
      pipe_size = parse_size("--pipe-size", value);
    } else {
      std::fprintf(stderr, "pipe_feeder: unknown option '%s'\n", argv[i - 1]);
      usage(nullptr);
    }
  }
  if (path == nullptr) usage("give the file to write");
  if (min_piece < 1 || max_piece > kMaxPiece || min_piece > max_piece) {
    usage("--pieces must be from 1 to 1M, the smaller first");
  }
  if (pipe_size != 0 && (pipe_size < 4096 || pipe_size > kMaxPiece))
    usage("--pipe-size must be from 4k to 1M");

  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "pipe_feeder: cannot read %s\n", path);
    return 2;
  }

  // The reader going away shows as EPIPE from write, not as the signal.
  signal(SIGPIPE, SIG_IGN);

  if (pipe_size != 0) {
    int got = fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(pipe_size));
    if (got < 0 || static_cast<std::uint64_t>(got) != pipe_size) {
      std::fprintf(stderr, "pipe_feeder: cannot make the pipe %llu bytes: %s\n",
                   static_cast<unsigned long long>(pipe_size),
                   got < 0 ? std::strerror(errno) : "the system rounds it");
      return 2;
    }
  }

  PieceLengths lengths(min_piece, max_piece, seed);
  const auto pause = std::chrono::milliseconds(pause_ms);
  std::uint64_t done = 0;
  while (done < data.size()) {
    std::uint64_t n = std::min<std::uint64_t>(lengths.next(), data.size() - done);
    bool pause_now = pause_ms != 0 && pause_every == 0;
    if (pause_ms != 0 && pause_every != 0) {
      std::uint64_t to_mark = pause_every - done % pause_every;
      if (n >= to_mark) {
        n = to_mark;
        pause_now = true;
      }
    }
    if (!write_all(data.data() + done, n)) return 0;
    done += n;
    if (pause_now && done < data.size()) std::this_thread::sleep_for(pause);
  }
  return 0;
}
