// The same input read from a pipe on one thread and on several, written into
// the pipe in pieces of a pattern, must give the same output, diagnostics
// and status, and leave the same bytes in the pipe: those after the last
// read that one thread made, which ends where one of the reads of the model
// of one reader ends (read_model.h).
//
// The data's first byte chooses the thread count (2 to 5) and whether the
// producer pauses now and then (which makes the run wait for bytes in the
// middle of a region, or go on alone where they stop coming), the next the
// chunk size (16 to 4096 bytes), the next two a byte of the input to repeat
// into a long token (stretch.h); then a pattern of piece sizes
// (size_pattern.h); the rest is the input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "read_model.h"
#include "size_pattern.h"
#include "stretch.h"
#include "zelk/zelk.h"

namespace {

struct Run {
  std::string out;
  std::string err;
  int status = 0;
  std::string left;  // what was left in the pipe
};

std::string read_stream(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) != 0;) s.append(buffer, n);
  return s;
}

Run through_pipe(std::string_view input, const std::vector<std::size_t>& pieces, bool pauses,
                 const zelk::Options& options) {
  Run r;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  std::thread producer([&] {
    std::size_t at = 0;
    int paused = 0;
    for (std::size_t i = 0; at < input.size(); ++i) {
      std::size_t n = std::min(pieces[i % pieces.size()], input.size() - at);
      for (std::size_t done = 0; done < n;) {
        // libFuzzer's timer (SIGALRM, a handler without SA_RESTART)
        // interrupts a write or read that waits: each is tried again.
        ssize_t w = write(ends[1], input.data() + at + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) std::abort();
        done += static_cast<std::size_t>(w);
      }
      at += n;
      // A few pauses longer than the pipe run's wait for more bytes.
      if (pauses && i % 7 == 6 && paused < 3) {
        ++paused;
        usleep(8000);
      }
    }
    close(ends[1]);
  });
  std::FILE* in = fdopen(ends[0], "r");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (in == nullptr || out == nullptr || err == nullptr) std::abort();
  r.status = zelk::translate_stream(in, out, err, options);
  // The rest of the pipe, from its descriptor: the stream holds no bytes.
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) std::abort();
    r.left.append(buffer, static_cast<std::size_t>(n));
  }
  producer.join();
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  zelk::Options many;
  many.threads = 2U + data[0] % 4U;
  bool pauses = (data[0] & 0x80) != 0;
  many.chunk_size = 16 + std::size_t{data[1]} * data[1] / 16;
  std::string_view given;
  std::vector<std::size_t> pieces = zelk_fuzz::size_pattern(data + 4, size - 4, 1, given);
  const std::string input = zelk_fuzz::stretched(given, data[2], data[3]);
  zelk::Options one;
  one.threads = 1;
  Run a = through_pipe(input, pieces, false, one);
  Run b = through_pipe(input, pieces, pauses, many);
  if (a.out != b.out || a.err != b.err || a.status != b.status || a.left != b.left) __builtin_trap();
  const std::vector<std::uint64_t> ends = read_model::read_ends(input);
  const std::uint64_t read = input.size() - a.left.size();
  if (read != 0 && !std::binary_search(ends.begin(), ends.end(), read)) __builtin_trap();
  return 0;
}
