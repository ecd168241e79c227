// Micro-benchmarks of the reader of the postfix stream, on zelk's output of
// a corpus: made in memory by bench/corpus.h (16 MB of statements over 200
// names), or of the file that ZELK_BENCH_INPUT names (such as gen_corpus's
// 100 MB one). Each benchmark reports bytes of output read per second, on
// one thread, with a callback that looks at every token.
//
//   ZELK_BENCH_INPUT=corpus.txt zelk_reader_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "corpus.h"
#include "zelk/zelk.h"

namespace {

const std::string& output() {
  static const std::string out = [] {
    std::string input;
    if (const char* path = std::getenv("ZELK_BENCH_INPUT")) {
      std::ifstream in(path, std::ios::binary);
      input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      input = zelk_bench::make_corpus({std::uint64_t{16} << 20, 200, 1});
    }
    return zelk::translate(input).output;
  }();
  return out;
}

struct Seen {
  std::uint64_t tokens = 0;
  std::uint64_t bytes = 0;
  double sum = 0;
};

int on_token(void* context, const zelk_token* t) {
  auto* seen = static_cast<Seen*>(context);
  ++seen->tokens;
  seen->bytes += t->length;
  seen->sum += t->value;
  return 0;
}

// The output read in pieces of `piece` bytes (0: all at once).
void run_read(benchmark::State& state, std::size_t piece) {
  const std::string& out = output();
  Seen seen;
  for (auto _ : state) {
    zelk_reader* r = zelk_reader_new(on_token, &seen);
    std::size_t step = piece == 0 ? out.size() : piece;
    for (std::size_t at = 0; at < out.size(); at += step) {
      zelk_reader_feed(r, out.data() + at, std::min(step, out.size() - at));
    }
    if (zelk_reader_finish(r) != 0) state.SkipWithError(zelk_reader_error(r, nullptr));
    zelk_reader_free(r);
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(out.size()));
  state.counters["tokens"] = static_cast<double>(seen.tokens) / static_cast<double>(state.iterations());
}

void BM_Read_Whole(benchmark::State& state) { run_read(state, 0); }
BENCHMARK(BM_Read_Whole)->Unit(benchmark::kMillisecond);

// The pieces of a pipe: a token cut at every 64 KiB is held and completed.
void BM_Read_64KiBPieces(benchmark::State& state) { run_read(state, 65536); }
BENCHMARK(BM_Read_64KiBPieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
