// The C entry points of the WebAssembly module for the JavaScript package:
// zelk.h's translator with sinks that collect the bytes in the module's
// memory, where the JavaScript side takes them after each call. No function
// of JavaScript is called from here, so the module needs no table of
// callbacks and a translation is one call across the boundary per piece.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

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

ZELK_API void zelk_js_translator_free(zelk_js_translator* j) noexcept {
  if (j == nullptr) return;
  zelk_translator_free(j->translator);
  delete j;
}

// A whole translation of `length` bytes held in memory, as zelk::translate
// (one thread). NULL when memory cannot be had for the result.
ZELK_API zelk::Translation* zelk_js_translate(const char* bytes, std::size_t length,
                                              int first_line) noexcept {
  try {
    return new zelk::Translation(zelk::translate(std::string_view(bytes, length), first_line));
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

}  // extern "C"
