// An ErrorPlace as zelk.h's zelk_error, for the C interface and for
// zelk::Translation, which both hand it out the same way.
#ifndef ZELK_ENGINE_C_ERROR_H_
#define ZELK_ENGINE_C_ERROR_H_

#include <vector>

#include "scanner/scanner.h"
#include "zelk/zelk.h"

namespace zelk {

static_assert(static_cast<int>(ErrorPlace::Kind::kSyntax) == ZELK_ERROR_SYNTAX &&
              static_cast<int>(ErrorPlace::Kind::kStackOverflow) == ZELK_ERROR_STACK_OVERFLOW &&
              static_cast<int>(ErrorPlace::Kind::kFatal) == ZELK_ERROR_FATAL);
static_assert(static_cast<int>(ScanNote::Kind::kCommentJoin) == ZELK_NOTE_COMMENT_JOIN &&
              static_cast<int>(ScanNote::Kind::kContinuation) == ZELK_NOTE_CONTINUATION &&
              static_cast<int>(ScanNote::Kind::kSkipped) == ZELK_NOTE_SKIPPED);

// Fills `out` from `e`, `notes` holding the notes it points to; `e` and
// `notes` must outlive what `out` points to. Throws std::bad_alloc.
inline void fill_c_error(const ErrorPlace& e, std::vector<zelk_note>& notes, zelk_error& out) {
  notes.clear();
  notes.reserve(e.notes.size());
  for (const ScanNote& n : e.notes)
    notes.push_back({static_cast<zelk_note_kind>(n.kind), n.offset, n.length});
  out.kind = static_cast<zelk_error_kind>(e.kind);
  out.line = e.line;
  out.offset = e.offset;
  out.length = e.length;
  out.column = e.offset - e.line_start + 1;
  out.text = e.text.data();
  out.text_length = e.text.size();
  out.message = e.message.c_str();
  out.notes = notes.data();
  out.note_count = notes.size();
}

}  // namespace zelk

#endif  // ZELK_ENGINE_C_ERROR_H_
