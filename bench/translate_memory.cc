// A whole input translated in memory by the library, and its floor, for
// bench/run.sh's library part: the time of one call, in seconds, on
// standard output.
//
//   translate_memory translate THREADS [RUNS] < FILE
//                                               zelk::translate(view, {threads}),
//                                               RUNS times (1) in one process
//   translate_memory floor THREADS BYTES        BYTES written into memory
//                                               taken for them, by THREADS
//                                               threads at once (0: one per
//                                               processor), nothing translated
//
// The input is read whole before the clock starts; the output is dropped
// after it stops. With ZELK_CHECK set, translate also writes the output to
// standard error, for a comparison with the program's.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zelk/zelk.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

unsigned threads_of(const char* text) {
  auto n = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  return n != 0 ? n : std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "translate") == 0) {
    // Read at its size, so that the input takes only its own bytes.
    std::string input;
    struct stat st {};
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) {
      input.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (got < input.size()) {
        ssize_t n = read(0, input.data() + got, input.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      input.resize(got);
    } else {
      input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    zelk::Options options;
    options.threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    int runs = argc >= 4 ? std::atoi(argv[3]) : 1;
    zelk::Translation t;
    for (int r = 0; r < runs; ++r) {
      t.output.clear();
      t.output.shrink_to_fit();
      auto start = std::chrono::steady_clock::now();
      t = zelk::translate(input, options);
      double took = seconds_since(start);
      std::printf("%.6f\n", took);
    }
    if (std::getenv("ZELK_CHECK") != nullptr) std::fwrite(t.output.data(), 1, t.output.size(), stderr);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "floor") == 0) {
    unsigned threads = threads_of(argv[2]);
    std::size_t bytes = std::strtoull(argv[3], nullptr, 10);
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<char[]> room(new char[bytes]);
    std::vector<std::thread> writers;
    std::size_t share = (bytes + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        std::size_t from = std::min(bytes, t * share);
        std::memset(room.get() + from, 'x', std::min(bytes - from, share));
      });
    }
    for (std::thread& w : writers) w.join();
    double took = seconds_since(start);
    std::printf("%.6f\n", took);
    return room[bytes / 2] == 'x' ? 0 : 1;
  }
  std::fputs("usage: translate_memory translate THREADS < FILE | floor THREADS BYTES\n", stderr);
  return 2;
}
