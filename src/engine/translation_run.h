// One translation: a scanner over an input source, a parser, and the output
// buffer between them, from the first token to the last byte written.
#ifndef ZELK_ENGINE_TRANSLATION_RUN_H_
#define ZELK_ENGINE_TRANSLATION_RUN_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "format/number_cache.h"
#include "io/input_source.h"
#include "io/output_sink.h"
#include "parser/parser.h"
#include "scanner/read_rule.h"
#include "scanner/scanner.h"

namespace zelk {

struct TranslationResult {
  TranslationResult() = default;
  TranslationResult(int status, bool whole) : exit_status(status), accepted(whole) {}

  int exit_status = 1;    // 1 after a translation that reached its end, 2 after a fatal error
  bool accepted = false;  // the whole input was translated without error
  // How many bytes of output had been produced when the first line went to
  // `diagnostics`; UINT64_MAX when none did. Output goes out in whole
  // blocks, so the blocks before this point are written before that line.
  std::uint64_t output_at_diagnostic = UINT64_MAX;
  // The diagnostic was a parse-stack overflow for want of memory, which
  // says nothing of the input itself.
  bool stack_out_of_memory = false;
  // The scanner's line number where the translation ended (after a stop
  // at a NEWLINE token, the number of the line after it); the first line's
  // when the scanner was not made or had to be given up.
  std::int32_t last_line = 0;
  // Where a syntax error, a stack overflow or a fatal condition of the
  // scanner stopped the translation, with offsets in the whole input (the
  // run's first byte is RunBounds::input_offset); none after a failed
  // write, or when memory for it could not be had.
  std::optional<ErrorPlace> error;
  // Where the read rule stood after the last read.
  ReadRule reads{};
  // The long matches that met a read's end (Scanner::long_matches), with
  // offsets in the whole input, when they are known: where the reads
  // would have ended had they begun elsewhere.
  std::vector<LongMatch> long_matches;
  bool long_matches_known = false;
};

// Where a translation starts and stops, for a run over part of an input.
struct RunBounds {
  // Bytes that earlier parts produced and that are not yet written: they go
  // to the output first, as if this run had produced them.
  std::string_view pending_output;
  // When set, the input ends after the NEWLINE token that it says; what it
  // throws passes out of the run (NewlineStop::stop_after).
  NewlineStop* stop = nullptr;
  // Whether the statements that the fast path knows go through it; the
  // output is the same either way. Never for a terminal.
  bool fast_path = true;
  // Lent to the parser for the fast path's numbers; none: it makes its own.
  NumberCache* numbers = nullptr;
  // The offset in the whole input of the source's first byte, for the
  // offsets of TranslationResult::error.
  std::uint64_t input_offset = 0;
  // When set, told of each output token's span (Parser::record_spans);
  // the fast path is then not used. For a run over a whole input.
  SpanSink* spans = nullptr;
  // Where the read rule stands at the first byte: for a run over part of
  // an input, where a reader of all of it would stand there.
  ReadRule reads{};
};

// A translation that can stop where its input runs out for now and go on
// when more has come. run_translation is one over a source that blocks,
// which never runs out before its end; the push translator is one over
// bytes handed to it in pieces (a source that answers `later` between
// them). The arguments are those of run_translation and must outlive it.
class TranslationRun {
 public:
  TranslationRun(InputSource& input, OutputSink& output, bool line_buffered, OutputSink& diagnostics,
                 std::int32_t first_line, const RunBounds& bounds = {});
  ~TranslationRun();
  TranslationRun(const TranslationRun&) = delete;
  TranslationRun& operator=(const TranslationRun&) = delete;

  // Translates as far as the input goes. True when the source has no bytes
  // for now and the translation goes on at the next call; false once it has
  // ended, as run_translation ends. The first call makes the scanner, the
  // parser and the output buffer. Throws nothing of its own; what
  // bounds.stop throws (NewlineStop::stop_after) passes through, and the
  // run is then only to be destroyed.
  bool step();

  // Writes out what the output buffer holds, so that everything translated
  // so far has reached the sink. A failed write ends the translation, as in
  // step(). Never throws.
  void flush();

  // Before the first token is read: from now on `spans` is told of each
  // output token's span, as RunBounds::spans would have it.
  void record_spans(SpanSink& spans);

  bool ended() const { return ended_; }
  // The outcome, once ended() is true.
  const TranslationResult& result() const { return result_; }

 private:
  struct Parts;
  bool end(int exit_status, bool accepted);
  // Keeps `e` as the result's error, its offsets made the whole input's.
  // Throws std::bad_alloc.
  void place_error(const ErrorPlace& e);

  InputSource& input_;
  OutputSink& output_;
  bool line_buffered_;
  OutputSink& diagnostic_sink_;
  std::int32_t first_line_;
  RunBounds bounds_;
  Parts* parts_ = nullptr;  // made by the first step
  bool ended_ = false;
  TranslationResult result_{1, false};
};

// Translates `input` to `output` (a line at a time when `line_buffered`),
// writing diagnostics and fatal messages to `diagnostics`. Everything the
// translation produced is written to `output` before it returns, also after
// a fatal error of the scanner. A failed write to `output` ends the
// translation at once with "zelk: write error: <cause>" and status 2. What
// bounds.stop throws passes through, as out of TranslationRun::step().
TranslationResult run_translation(InputSource& input, OutputSink& output, bool line_buffered,
                                  OutputSink& diagnostics, std::int32_t first_line,
                                  const RunBounds& bounds = {});

// Writes "zelk: write error: <the error's text>" and a newline.
void report_write_failure(OutputSink& diagnostics, int error);

}  // namespace zelk

#endif  // ZELK_ENGINE_TRANSLATION_RUN_H_
