#include "zelk/zelk.h"

#include <unistd.h>

#include "engine/translation_run.h"

namespace zelk {

Translation translate(std::string_view input, int first_line) {
  MemorySource source(input);
  StringSink output;
  StringSink diagnostics;
  TranslationResult r = run_translation(source, output, false, diagnostics, first_line);
  return {std::move(output.text), std::move(diagnostics.text), r.exit_status, r.accepted};
}

int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, int first_line) {
  StdioSource source(in);
  FileSink output(out);
  FileSink diagnostics(err);
  bool line_buffered = isatty(fileno(out)) > 0;
  return run_translation(source, output, line_buffered, diagnostics, first_line).exit_status;
}

}  // namespace zelk
