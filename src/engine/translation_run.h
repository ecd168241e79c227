// One translation: a scanner over an input source, a parser, and the output
// buffer between them, from the first token to the last byte written.
#ifndef ZELK_ENGINE_TRANSLATION_RUN_H_
#define ZELK_ENGINE_TRANSLATION_RUN_H_

#include <cstdint>

#include "parser/output_buffer.h"
#include "scanner/input_buffer.h"

namespace zelk {

struct TranslationResult {
  int exit_status;  // 1 after a translation that reached its end, 2 after a fatal error
  bool accepted;    // the whole input was translated without error
};

// Translates `input` to `output` (a line at a time when `line_buffered`),
// writing diagnostics and fatal messages to `diagnostics`. Everything the
// translation produced is written to `output` before it returns, also after
// a fatal error of the scanner. A failed write to `output` ends the
// translation at once with "zelk: write error: <cause>" and status 2.
TranslationResult run_translation(InputSource& input, OutputSink& output, bool line_buffered,
                                  OutputSink& diagnostics, std::int32_t first_line);

}  // namespace zelk

#endif  // ZELK_ENGINE_TRANSLATION_RUN_H_
