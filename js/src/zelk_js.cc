// The C entry points of the WebAssembly module for the JavaScript package:
// zelk.h's translator with sinks that collect the bytes in the module's
// memory, where the JavaScript side takes them after each call. No function
// of JavaScript is called from here, so the module needs no table of
// callbacks and a translation is one call across the boundary per piece.
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/zelk.h"

namespace {

// Appends to a string in the module's memory; a shortage is the failed
// write that the translation turns into its fatal message.
int append(std::string& to, const char* bytes, std::size_t length) noexcept {
  try {
    to.append(bytes, length);
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

}  // namespace

// Where a translation stopped, as index.js reads it: fixed fields at fixed
// offsets, the token's text and the message one after the other in
// `texts`, and the notes as records of their own.
struct zelk_js_error_record {
  std::int32_t kind;  // zelk_error_kind
  std::int32_t line;
  double offset;  // exact to 2^53 bytes, as every offset here
  double length;
  double column;
  std::uint32_t text_length;     // the text is texts[0, text_length)
  std::uint32_t message_length;  // the message follows it
  std::uint32_t note_count;
  std::uint32_t unused;
};
static_assert(sizeof(zelk_js_error_record) == 48, "index.js reads the error with this layout");

struct zelk_js_note_record {
  std::int32_t kind;  // zelk_note_kind
  std::int32_t unused;
  double offset;
  double length;
};
static_assert(sizeof(zelk_js_note_record) == 24, "index.js reads the notes with this layout");

struct zelk_js_error {
  zelk_js_error_record record{};
  std::string texts;
  std::vector<zelk_js_note_record> notes;
};

namespace {

// NULL when there is no error or memory for it cannot be had.
zelk_js_error* js_error(const std::optional<zelk::Error>& e) noexcept {
  if (!e) return nullptr;
  auto* j = new (std::nothrow) zelk_js_error;
  if (j == nullptr) return nullptr;
  try {
    j->texts = e->text + e->message;
    for (const zelk::ErrorNote& n : e->notes)
      j->notes.push_back({static_cast<std::int32_t>(n.kind), 0, static_cast<double>(n.offset),
                          static_cast<double>(n.length)});
  } catch (const std::bad_alloc&) {
    delete j;
    return nullptr;
  }
  j->record = {static_cast<std::int32_t>(e->kind),
               e->line,
               static_cast<double>(e->offset),
               static_cast<double>(e->length),
               static_cast<double>(e->column),
               static_cast<std::uint32_t>(e->text.size()),
               static_cast<std::uint32_t>(e->message.size()),
               static_cast<std::uint32_t>(j->notes.size()),
               0};
  return j;
}

}  // namespace

struct zelk_js_translator {
  std::string out;
  std::string err;
  zelk_translator* translator = nullptr;
};

extern "C" {

// A push translator whose output and diagnostics are held until taken.
// NULL when memory cannot be had.
ZELK_API zelk_js_translator* zelk_js_translator_new(int first_line) noexcept {
  auto* j = new (std::nothrow) zelk_js_translator;
  if (j == nullptr) return nullptr;
  auto out = [](void* c, const char* b, std::size_t n) {
    return append(static_cast<zelk_js_translator*>(c)->out, b, n);
  };
  auto err = [](void* c, const char* b, std::size_t n) {
    return append(static_cast<zelk_js_translator*>(c)->err, b, n);
  };
  j->translator = zelk_translator_new(first_line, out, err, j);
  if (j->translator == nullptr) {
    delete j;
    return nullptr;
  }
  return j;
}

// zelk_translator_feed, zelk_translator_finish and zelk_translator_accepted
// on the translator inside.
ZELK_API int zelk_js_translator_feed(zelk_js_translator* j, const char* bytes, std::size_t length) noexcept {
  return zelk_translator_feed(j->translator, bytes, length);
}
ZELK_API int zelk_js_translator_finish(zelk_js_translator* j) noexcept {
  return zelk_translator_finish(j->translator);
}
ZELK_API int zelk_js_translator_accepted(const zelk_js_translator* j) noexcept {
  return zelk_translator_accepted(j->translator);
}

// What the translator has written to its output (`which` 0) or its
// diagnostics (1) and not yet been taken: the bytes and their count. The
// bytes stay valid until zelk_js_translator_take or the next feed.
ZELK_API const char* zelk_js_translator_bytes(const zelk_js_translator* j, int which) noexcept {
  return which == 0 ? j->out.data() : j->err.data();
}
ZELK_API std::size_t zelk_js_translator_size(const zelk_js_translator* j, int which) noexcept {
  return which == 0 ? j->out.size() : j->err.size();
}
// Forgets the bytes held, keeping the room for the next ones.
ZELK_API void zelk_js_translator_take(zelk_js_translator* j) noexcept {
  j->out.clear();
  j->err.clear();
}

// Where the translation stopped, once it has ended at an error; else NULL.
// Freed with zelk_js_error_free.
ZELK_API zelk_js_error* zelk_js_translator_error(const zelk_js_translator* j) noexcept {
  zelk_error e;
  if (zelk_translator_error(j->translator, &e) == 0) return nullptr;
  try {
    return js_error(zelk::Error::from(e));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ZELK_API void zelk_js_translator_free(zelk_js_translator* j) noexcept {
  if (j == nullptr) return;
  zelk_translator_free(j->translator);
  delete j;
}

// A whole translation of `length` bytes held in memory, as zelk::translate
// (one thread), with its spans when `spans` is not 0. NULL when memory
// cannot be had for the result.
ZELK_API zelk::Translation* zelk_js_translate(const char* bytes, std::size_t length, int first_line,
                                              int spans) noexcept {
  zelk::Options options;
  options.first_line = first_line;
  options.spans = spans != 0;
  try {
    return new zelk::Translation(zelk::translate(std::string_view(bytes, length), options));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
ZELK_API const char* zelk_js_translation_bytes(const zelk::Translation* t, int which) noexcept {
  return which == 0 ? t->output.data() : t->diagnostics.data();
}
ZELK_API std::size_t zelk_js_translation_size(const zelk::Translation* t, int which) noexcept {
  return which == 0 ? t->output.size() : t->diagnostics.size();
}
ZELK_API int zelk_js_translation_status(const zelk::Translation* t) noexcept { return t->exit_status; }
ZELK_API int zelk_js_translation_accepted(const zelk::Translation* t) noexcept { return t->accepted ? 1 : 0; }
ZELK_API void zelk_js_translation_free(zelk::Translation* t) noexcept { delete t; }
// The spans, zelk_span's four 64-bit numbers each.
ZELK_API const zelk_span* zelk_js_translation_spans(const zelk::Translation* t) noexcept {
  return t->spans.data();
}
ZELK_API std::size_t zelk_js_translation_span_count(const zelk::Translation* t) noexcept {
  return t->spans.size();
}
static_assert(sizeof(zelk_span) == 32, "index.js reads the spans with this layout");
ZELK_API zelk_js_error* zelk_js_translation_error(const zelk::Translation* t) noexcept {
  return js_error(t->error);
}

// The parts of an error, for index.js.
ZELK_API const zelk_js_error_record* zelk_js_error_record(const zelk_js_error* j) noexcept {
  return &j->record;
}
ZELK_API const char* zelk_js_error_texts(const zelk_js_error* j) noexcept { return j->texts.data(); }
ZELK_API const zelk_js_note_record* zelk_js_error_notes(const zelk_js_error* j) noexcept {
  return j->notes.data();
}
ZELK_API void zelk_js_error_free(zelk_js_error* j) noexcept { delete j; }

}  // extern "C"

// The tokens of a whole stream, as records the JavaScript side reads from
// the module's memory: fixed fields at fixed offsets, and the texts one
// after another in `texts`.
struct zelk_js_record {
  std::int32_t kind;
  std::uint32_t text_at;  // in `texts`
  std::uint32_t length;
  std::int32_t count;
  std::int32_t line;
  std::int32_t unused;
  double value;
  double offset;  // exact to 2^53 bytes
};
static_assert(sizeof(zelk_js_record) == 40, "index.js reads the records with this layout");

struct zelk_js_tokens {
  std::vector<zelk_js_record> records;
  std::string texts;
  bool ascii = true;  // every text byte below 0x80: texts are decoded at once
  // NULL when the stream was read to its end; the reader's messages are
  // literals, which outlive it.
  const char* error = nullptr;
  unsigned long long error_offset = 0;
};

extern "C" {

// Reads the `length` bytes of a stream with zelk_reader_*. NULL when memory
// cannot be had.
ZELK_API zelk_js_tokens* zelk_js_read(const char* bytes, std::size_t length) noexcept {
  auto* j = new (std::nothrow) zelk_js_tokens;
  if (j == nullptr) return nullptr;
  auto on_token = [](void* c, const zelk_token* t) noexcept {
    auto* tokens = static_cast<zelk_js_tokens*>(c);
    try {
      tokens->records.push_back({static_cast<std::int32_t>(t->kind),
                                 static_cast<std::uint32_t>(tokens->texts.size()),
                                 static_cast<std::uint32_t>(t->length), t->count, t->line, 0, t->value,
                                 static_cast<double>(t->offset)});
      for (std::size_t i = 0; i < t->length; ++i)
        tokens->ascii &= static_cast<unsigned char>(t->text[i]) < 0x80;
      tokens->texts.append(t->text, t->length);
      return 0;
    } catch (const std::bad_alloc&) {
      tokens->error = "memory could not be had for a token";
      tokens->error_offset = t->offset;
      return 1;
    }
  };
  zelk_reader* r = zelk_reader_new(on_token, j);
  if (r == nullptr) {
    delete j;
    return nullptr;
  }
  // A feed that ends early ended at bad bytes or at a token the callback
  // could not keep (its error is set already); finish checks the end.
  if (zelk_reader_feed(r, bytes, length) != 0 || zelk_reader_finish(r) != 0) {
    if (j->error == nullptr) j->error = zelk_reader_error(r, &j->error_offset);
  }
  zelk_reader_free(r);
  return j;
}
ZELK_API std::size_t zelk_js_tokens_count(const zelk_js_tokens* j) noexcept { return j->records.size(); }
ZELK_API const zelk_js_record* zelk_js_tokens_records(const zelk_js_tokens* j) noexcept {
  return j->records.data();
}
ZELK_API const char* zelk_js_tokens_texts(const zelk_js_tokens* j) noexcept { return j->texts.data(); }
ZELK_API std::size_t zelk_js_tokens_texts_size(const zelk_js_tokens* j) noexcept { return j->texts.size(); }
ZELK_API int zelk_js_tokens_ascii(const zelk_js_tokens* j) noexcept { return j->ascii ? 1 : 0; }
// What was expected where the stream went wrong, or NULL; then its offset.
ZELK_API const char* zelk_js_tokens_error(const zelk_js_tokens* j) noexcept { return j->error; }
ZELK_API double zelk_js_tokens_error_offset(const zelk_js_tokens* j) noexcept {
  return static_cast<double>(j->error_offset);
}
ZELK_API void zelk_js_tokens_free(zelk_js_tokens* j) noexcept { delete j; }

}  // extern "C"
