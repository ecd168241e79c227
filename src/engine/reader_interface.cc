// The C interface of zelk/zelk.h's reader over PostfixReader. Nothing
// throws out of it: a token cut by a piece's end that cannot be held ends
// the reading with an error, as bytes zelk could not have written do.
#include <new>

#include "engine/outer_call.h"
#include "format/postfix_reader.h"
#include "zelk/zelk.h"

struct zelk_reader {
  zelk_reader(zelk_token_fn* on_token, void* context) : reader(on_token, context) {}
  zelk::PostfixReader reader;
  bool out_of_memory = false;
  // For outer_call: the token the callback is handed points into the
  // reader's bytes, and the reader is between two of its steps.
  bool in_call = false;
  bool free_when_returned = false;
};

extern "C" {

zelk_reader* zelk_reader_new(zelk_token_fn* on_token, void* context) noexcept {
  return new (std::nothrow) zelk_reader(on_token, context);
}

int zelk_reader_feed(zelk_reader* r, const char* bytes, size_t length) noexcept {
  return zelk::outer_call(r, [&] {
    if (length == 0) return r->out_of_memory || r->reader.feed("", 0) ? 1 : 0;
    if (r->out_of_memory) return 1;
    try {
      return r->reader.feed(bytes, length) ? 1 : 0;
    } catch (const std::bad_alloc&) {
      r->out_of_memory = true;
      return 1;
    }
  });
}

int zelk_reader_finish(zelk_reader* r) noexcept {
  return zelk::outer_call(r, [&] {
    if (r->out_of_memory) return 1;
    return r->reader.finish() ? 1 : 0;
  });
}

const char* zelk_reader_error(const zelk_reader* r, unsigned long long* offset) noexcept {
  if (r->out_of_memory) {
    if (offset != nullptr) *offset = r->reader.offset();
    return "memory could not be had for a token";
  }
  const char* error = r->reader.error();
  if (offset != nullptr) *offset = error != nullptr ? r->reader.error_offset() : 0;
  return error;
}

void zelk_reader_free(zelk_reader* r) noexcept {
  if (r != nullptr && r->in_call) {
    r->free_when_returned = true;
    r->reader.stop();
    return;
  }
  delete r;
}

}  // extern "C"
