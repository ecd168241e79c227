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

TranslationResult run_translation(InputSource& input, OutputSink& output, bool line_buffered,
                                  OutputSink& diagnostic_sink, std::int32_t first_line,
                                  const RunBounds& bounds) {
  DiagnosticPlace diagnostics(diagnostic_sink);
  std::optional<OutputBuffer> out;
  const char* fatal = nullptr;
  try {
    out.emplace(output, line_buffered);
    diagnostics.watch(*out);
    if (!bounds.pending_output.empty()) out->append(bounds.pending_output);
    FlushBeforeRead flushing(input, *out);
    bool flush_first = line_buffered && input.interactive();
    Scanner scanner(flush_first ? static_cast<InputSource&>(flushing) : input, first_line);
    if (bounds.stop != nullptr) scanner.stop_at_newline(*bounds.stop);
    Parser parser(scanner, *out, diagnostics, bounds.fast_path && !input.interactive());
    bool accepted = parser.parse() == 0;
    out->flush();
    return {1, accepted, diagnostics.at()};
  } catch (const ScannerFatal& f) {
    fatal = f.message;
  } catch (const std::bad_alloc&) {
    // The names and literal texts of the scanner are what grows; by now
    // the scanner is gone and its memory given back.
    fatal = out ? kBufferOverflow : kCreateBufferFailed;
  } catch (const WriteFailed& w) {
    report_write_failure(diagnostics, w.error);
    return {2, false, diagnostics.at()};
  }
  // The message comes first; the output the translation had produced
  // follows it, as the exit of a program that buffers its output would.
  write_line(diagnostics, fatal);
  if (out) {
    try {
      out->flush();
    } catch (const WriteFailed& w) {
      report_write_failure(diagnostics, w.error);
    }
  }
  return {2, false, diagnostics.at()};
}

}  // namespace zelk
