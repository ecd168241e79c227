// Micro-benchmarks of the translator, on corpora made in memory by the same
// generator as gen_corpus (bench/corpus.h), so the figures here and those of
// bench/run.sh come from the same kind of input.
//
//   zelk_translate_bench --benchmark_filter=Translate
//
// Each benchmark reports bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "corpus.h"
#include "io/memory_source.h"
#include "scanner/scanner.h"
#include "scanner/statement_boundaries.h"
#include "zelk/zelk.h"

namespace {

constexpr std::uint64_t kCorpusBytes = std::uint64_t{1} << 20;

// Corpora are made once per process and shared by the benchmarks that use
// them: making one takes longer than translating it.
const std::string& corpus(std::uint32_t names) {
  static const std::string with_200 = zelk_bench::make_corpus({kCorpusBytes, 200, 1});
  static const std::string with_100k = zelk_bench::make_corpus({kCorpusBytes, 100000, 1});
  return names == 200 ? with_200 : with_100k;
}

void run_translate(benchmark::State& state, const std::string& input) {
  // One translation outside the timing, to check the input is what the
  // benchmark means to measure: a corpus that translates without error.
  zelk::Translation first = zelk::translate(input);
  if (!first.accepted) {
    state.SkipWithError("the corpus did not translate without error");
    return;
  }
  for (auto _ : state) {
    zelk::Translation t = zelk::translate(input);
    benchmark::DoNotOptimize(t.output.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["output/input"] =
      static_cast<double>(first.output.size()) / static_cast<double>(input.size());
}

// 1 MB of statements over 200 names: the name table stays small and hot.
void BM_Translate_200Names(benchmark::State& state) { run_translate(state, corpus(200)); }
BENCHMARK(BM_Translate_200Names)->Unit(benchmark::kMillisecond);

// 1 MB of statements over 100,000 names: most names are new when met, and
// the name table grows throughout the translation.
void BM_Translate_100kNames(benchmark::State& state) { run_translate(state, corpus(100000)); }
BENCHMARK(BM_Translate_100kNames)->Unit(benchmark::kMillisecond);

// One 1 MB double-quoted literal and one 1 MB identifier: a single token
// as long as the whole input.
void BM_Translate_LongLiteral(benchmark::State& state) {
  static const std::string input = zelk_bench::make_long_literal(kCorpusBytes);
  run_translate(state, input);
}
BENCHMARK(BM_Translate_LongLiteral)->Unit(benchmark::kMillisecond);

void BM_Translate_LongIdentifier(benchmark::State& state) {
  static const std::string input = zelk_bench::make_long_identifier(kCorpusBytes);
  run_translate(state, input);
}
BENCHMARK(BM_Translate_LongIdentifier)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The scanner alone: the same corpora token by token, with no parser, to
// tell scanning time from parsing and printing time. Literals are released
// as the parser would release them once printed.

void run_scan(benchmark::State& state, const std::string& input) {
  std::int64_t tokens = 0;
  for (auto _ : state) {
    zelk::MemorySource source(input);
    zelk::Scanner scanner(source, 1);
    for (int kind; (kind = scanner.next_token()) != zelk::END_OF_INPUT && kind != zelk::UNCLOSED_STRING;) {
      if (kind == zelk::STRING || kind == zelk::QSTRING)
        scanner.literals().release(scanner.token_value().slot);
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_Scan_200Names(benchmark::State& state) { run_scan(state, corpus(200)); }
BENCHMARK(BM_Scan_200Names)->Unit(benchmark::kMillisecond);

void BM_Scan_100kNames(benchmark::State& state) { run_scan(state, corpus(100000)); }
BENCHMARK(BM_Scan_100kNames)->Unit(benchmark::kMillisecond);

// 1 MB of `#` and blanks that no newline ends: each `#` begins a comment
// that only the end of the input ends, and is then skipped alone.
void BM_Scan_UnendedHashes(benchmark::State& state) {
  static const std::string input = [] {
    std::string s;
    while (s.size() < kCorpusBytes) s += "## #";
    return s;
  }();
  run_scan(state, input);
}
BENCHMARK(BM_Scan_UnendedHashes)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The statement-boundary analysis of the parallel path, from every lexical
// state at once: with the vector search for the bytes that are not plain,
// and a byte at a time.

template <bool kVector, bool kOneState = false>
void BM_BoundaryScan(benchmark::State& state) {
  const std::string& input = corpus(200);
  for (auto _ : state) {
    zelk::BoundaryScan scan =
        kOneState ? zelk::BoundaryScan(zelk::boundary::kAutomaton.start) : zelk::BoundaryScan();
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    if constexpr (kVector) {
      scan.feed(bytes, input.size());
    } else {
      scan.feed_bytewise(bytes, input.size());
    }
    benchmark::DoNotOptimize(scan.outcome(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_BoundaryScan<true>)->Name("BM_BoundaryScan")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundaryScan<false>)->Name("BM_BoundaryScan_Bytewise")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundaryScan<true, true>)->Name("BM_BoundaryScan_OneState")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
