// The push translator: a translation whose input is handed to it in pieces
// of any size as the caller gets them, and whose output is handed back
// before each piece's call returns. It never waits for input: where the
// bytes run out, the scanner and the parser stop and keep their place.
#ifndef ZELK_ENGINE_PUSH_TRANSLATOR_H_
#define ZELK_ENGINE_PUSH_TRANSLATOR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/translation_run.h"
#include "io/input_source.h"
#include "io/output_sink.h"

namespace zelk {

// The bytes of the piece being fed, read by the scanner into its own buffer.
// Between pieces it has none for now (`later`); after end() it has ended.
class PushSource final : public InputSource {
 public:
  void give(std::string_view bytes) { bytes_ = bytes; }
  void end() { ended_ = true; }
  // The bytes of the piece that the scanner has not taken.
  std::size_t left() const { return bytes_.size(); }
  Result read(char* destination, std::size_t room) override;

 private:
  std::string_view bytes_;
  bool ended_ = false;
};

class PushTranslator {
 public:
  // Output goes to `output`, diagnostics and fatal messages to
  // `diagnostics`, as the program writes them to standard output and
  // standard error. Allocates nothing.
  PushTranslator(OutputSink& output, OutputSink& diagnostics, std::int32_t first_line);

  // Makes the scanner, the parser and the output buffer. False when memory
  // cannot be had; the translator is then ended.
  bool start();

  // Translates `bytes`, the next piece of the input. When it returns, the
  // piece is translated as far as its bytes allow, the rest of an unfinished
  // token is kept, and all output so far has been written. True once the
  // translation has ended (a syntax error, a failed write, a fatal
  // condition); later pieces are then ignored.
  bool feed(std::string_view bytes);

  // The end of the input. Returns the exit status, 1 or 2, as the program's;
  // called again, returns the same.
  int finish();

  bool ended() const { return run_.ended(); }
  // True once finish() has translated the whole input without error.
  bool accepted() const { return run_.ended() && run_.result().accepted; }
  // Before the first feed: tells `spans` of each output token's span.
  void record_spans(SpanSink& spans) { run_.record_spans(spans); }

  // The outcome once ended, else none.
  const TranslationResult* result() const { return run_.ended() ? &run_.result() : nullptr; }

 private:
  PushSource source_;
  TranslationRun run_;
};

}  // namespace zelk

#endif  // ZELK_ENGINE_PUSH_TRANSLATOR_H_
