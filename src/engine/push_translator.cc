#include "engine/push_translator.h"

#include <algorithm>
#include <cstring>

namespace zelk {

InputSource::Result PushSource::read(char* destination, std::size_t room) {
  if (bytes_.empty()) return {0, false, !ended_};
  std::size_t n = std::min(room, bytes_.size());
  std::memcpy(destination, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return {n, false, false};
}

// Never line-buffered: the output is handed over at the end of every feed,
// which is sooner than a line at a time would be.
PushTranslator::PushTranslator(OutputSink& output, OutputSink& diagnostics, std::int32_t first_line)
    : run_(source_, output, false, diagnostics, first_line) {}

bool PushTranslator::start() {
  // With no bytes yet, the first step only makes the parts and stops at
  // once for input; it can end only for want of memory.
  return run_.step();
}

bool PushTranslator::feed(std::string_view bytes) {
  if (run_.ended()) return true;
  source_.give(bytes);
  // The run stops for input only when the piece is used up, so no byte of
  // the caller's is referred to after the return.
  if (run_.step()) run_.flush();
  source_.give({});
  return run_.ended();
}

int PushTranslator::finish() {
  if (!run_.ended()) {
    source_.end();
    while (run_.step()) {
    }
  }
  return run_.result().exit_status;
}

}  // namespace zelk
