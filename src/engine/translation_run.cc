#include "engine/translation_run.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "parser/parser.h"
#include "scanner/scanner.h"

namespace zelk {
namespace {

// One line in one write, without allocating: it may report that memory ran
// out. The messages are short; a longer one is cut.
void write_line(OutputSink& sink, std::string_view a, std::string_view b = {}) {
  char line[512];
  std::size_t n = std::min(a.size(), sizeof line - 1);
  std::memcpy(line, a.data(), n);
  std::size_t m = std::min(b.size(), sizeof line - 1 - n);
  if (m != 0) std::memcpy(line + n, b.data(), m);
  line[n + m] = '\n';
  (void)sink.write(line, n + m + 1);
}

// Reads from a terminal after writing out what a line-buffered output holds:
// the pieces of a statement that runs on over several typed lines are shown
// before the person is asked for the next one, as a line-buffered standard
// output is flushed when input is read from the terminal. Once the end of
// the input has been seen no read reaches the terminal, and nothing is
// written for one.
class FlushBeforeRead final : public InputSource {
 public:
  FlushBeforeRead(InputSource& input, OutputBuffer& out) : input_(input), out_(out) {}
  Result read(char* destination, std::size_t room) override {
    if (input_.may_wait()) out_.flush();
    return input_.read(destination, room);
  }
  bool interactive() const override { return true; }
  bool may_wait() const override { return input_.may_wait(); }

 private:
  InputSource& input_;
  OutputBuffer& out_;
};

// Notes how much output there was when the first diagnostic went out.
class DiagnosticPlace final : public OutputSink {
 public:
  explicit DiagnosticPlace(OutputSink& diagnostics) : diagnostics_(diagnostics) {}
  int write(const char* data, std::size_t size) override {
    if (at_ == UINT64_MAX) at_ = out_ != nullptr ? out_->produced() : 0;
    return diagnostics_.write(data, size);
  }
  void watch(const OutputBuffer& out) { out_ = &out; }
  std::uint64_t at() const { return at_; }

 private:
  OutputSink& diagnostics_;
  const OutputBuffer* out_ = nullptr;
  std::uint64_t at_ = UINT64_MAX;
};

}  // namespace

void report_write_failure(OutputSink& diagnostics, int error) {
  write_line(diagnostics, "zelk: write error: ", std::strerror(error));
}

// What a run is made of once it has begun. The diagnostics stand first, as
// a message may have to be written when nothing else could be made.
struct TranslationRun::Parts {
  explicit Parts(OutputSink& diagnostic_sink) : diagnostics(diagnostic_sink) {}
  DiagnosticPlace diagnostics;
  std::optional<OutputBuffer> out;
  std::optional<FlushBeforeRead> flushing;
  std::optional<Scanner> scanner;
  std::optional<Parser> parser;
};

TranslationRun::TranslationRun(InputSource& input, OutputSink& output, bool line_buffered,
                               OutputSink& diagnostics, std::int32_t first_line, const RunBounds& bounds)
    : input_(input),
      output_(output),
      line_buffered_(line_buffered),
      diagnostic_sink_(diagnostics),
      first_line_(first_line),
      bounds_(bounds) {}

TranslationRun::~TranslationRun() { delete parts_; }

bool TranslationRun::end(int exit_status, bool accepted) {
  ended_ = true;
  result_.exit_status = exit_status;
  result_.accepted = accepted;
  if (parts_ != nullptr) {
    result_.output_at_diagnostic = parts_->diagnostics.at();
    result_.stack_out_of_memory = parts_->parser && parts_->parser->stack_out_of_memory();
    result_.last_line = parts_->scanner ? parts_->scanner->line_number() : first_line_;
    if (parts_->parser && parts_->parser->error()) {
      try {
        place_error(*parts_->parser->error());
      } catch (const std::bad_alloc&) {
        result_.error.reset();
      }
    }
    if (parts_->scanner) {
      result_.reads = parts_->scanner->read_rule();
      if (const std::vector<LongMatch>* matches = parts_->scanner->long_matches()) {
        try {
          result_.long_matches = *matches;
          for (LongMatch& m : result_.long_matches) {
            m.kept_from += bounds_.input_offset;
            m.last += bounds_.input_offset;
          }
          result_.long_matches_known = true;
        } catch (const std::bad_alloc&) {
          // Unknown, then.
        }
      }
    }
    // The names and literals are given back at once; only the output
    // buffer, empty now, stays until the run is destroyed.
    parts_->parser.reset();
    parts_->scanner.reset();
  }
  return false;
}

void TranslationRun::place_error(const ErrorPlace& e) {
  result_.error = e;
  ErrorPlace& moved = *result_.error;
  moved.offset += bounds_.input_offset;
  moved.line_start += bounds_.input_offset;
  for (ScanNote& n : moved.notes) n.offset += bounds_.input_offset;
}

bool TranslationRun::step() {
  if (ended_) return false;
  if (parts_ == nullptr) {
    parts_ = new (std::nothrow) Parts(diagnostic_sink_);
    if (parts_ == nullptr) {
      write_line(diagnostic_sink_, kCreateBufferFailed);
      result_.output_at_diagnostic = 0;
      return end(2, false);
    }
  }
  Parts& p = *parts_;
  const char* fatal = nullptr;
  try {
    if (!p.parser) {
      p.out.emplace(output_, line_buffered_);
      p.diagnostics.watch(*p.out);
      // (An empty view may have no data(), which memcpy must not be given.)
      if (!bounds_.pending_output.empty()) p.out->append(bounds_.pending_output);
      p.flushing.emplace(input_, *p.out);
      bool flush_first = line_buffered_ && input_.interactive();
      p.scanner.emplace(flush_first ? static_cast<InputSource&>(*p.flushing) : input_, first_line_,
                        bounds_.reads);
      if (bounds_.stop != nullptr) p.scanner->stop_at_newline(*bounds_.stop);
      p.parser.emplace(*p.scanner, *p.out, p.diagnostics, bounds_.fast_path && !input_.interactive(),
                       bounds_.numbers);
      if (bounds_.spans != nullptr) p.parser->record_spans(*bounds_.spans);
    }
    int parsed = p.parser->parse();
    if (parsed == Parser::kInputPending) return true;
    p.out->flush();
    return end(1, parsed == 0);
  } catch (const ScannerFatal& f) {
    fatal = f.message;
  } catch (const std::bad_alloc&) {
    // The names and literal texts of the scanner are what grows; they are
    // given back below, before the message is written.
    fatal = p.out ? kBufferOverflow : kCreateBufferFailed;
  } catch (const WriteFailed& w) {
    report_write_failure(p.diagnostics, w.error);
    return end(2, false);
  }
  if (p.scanner) {
    try {
      place_error(p.scanner->error_place(ErrorPlace::Kind::kFatal, fatal, false));
    } catch (const std::bad_alloc&) {
      // Without a place: the message is what matters.
    }
  }
  p.parser.reset();
  p.scanner.reset();
  // The message comes first; the output the translation had produced
  // follows it, as the exit of a program that buffers its output would.
  write_line(p.diagnostics, fatal);
  if (p.out) {
    try {
      p.out->flush();
    } catch (const WriteFailed& w) {
      report_write_failure(p.diagnostics, w.error);
    }
  }
  return end(2, false);
}

void TranslationRun::record_spans(SpanSink& spans) {
  bounds_.spans = &spans;
  if (parts_ != nullptr && parts_->parser) parts_->parser->record_spans(spans);
}

void TranslationRun::flush() {
  if (ended_ || parts_ == nullptr || !parts_->out) return;
  try {
    parts_->out->flush();
  } catch (const WriteFailed& w) {
    report_write_failure(parts_->diagnostics, w.error);
    end(2, false);
  }
}

TranslationResult run_translation(InputSource& input, OutputSink& output, bool line_buffered,
                                  OutputSink& diagnostic_sink, std::int32_t first_line,
                                  const RunBounds& bounds) {
  TranslationRun run(input, output, line_buffered, diagnostic_sink, first_line, bounds);
  // A source that blocks has bytes at every read until its end, so one step
  // is the whole translation; the loop only serves a source that has none
  // for a while.
  while (run.step()) {
  }
  return run.result();
}

}  // namespace zelk
