#include "parser/translator.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "parser/parser.h"
#include "scanner/scanner.h"

namespace zelk {
namespace {

void write_line(OutputSink& sink, std::string_view a, std::string_view b = {}) {
  std::string line;
  line.append(a).append(b).push_back('\n');
  (void)sink.write(line.data(), line.size());
}

void report_write_failure(OutputSink& diagnostics, int error) {
  write_line(diagnostics, "zelk: write error: ", std::strerror(error));
}

}  // namespace

TranslationResult run_translation(InputSource& input, OutputSink& output, bool line_buffered,
                                  OutputSink& diagnostics, std::int32_t first_line) {
  std::optional<OutputBuffer> out;
  const char* fatal = nullptr;
  try {
    out.emplace(output, line_buffered);
    Scanner scanner(input, first_line);
    Parser parser(scanner, *out, diagnostics);
    bool accepted = parser.parse() == 0;
    out->flush();
    return {1, accepted};
  } catch (const ScannerFatal& f) {
    fatal = f.message;
  } catch (const std::bad_alloc&) {
    // Names and literal texts are the scanner's only other allocations.
    fatal = out ? kBufferOverflow : kCreateBufferFailed;
  } catch (const WriteFailed& w) {
    report_write_failure(diagnostics, w.error);
    return {2, false};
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
  return {2, false};
}

}  // namespace zelk
