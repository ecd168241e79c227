// The C interface of zelk/zelk.h over the push translator. No exception
// leaves it: the translation turns its own into messages and exit status,
// and a callback's failure is its return value. The functions are noexcept
// all the same, so that anything unforeseen ends the program here instead
// of unwinding into a caller's C frames.
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/c_error.h"
#include "engine/outer_call.h"
#include "engine/push_translator.h"
#include "io/output_sink.h"
#include "zelk/zelk.h"

namespace {

// A zelk_write_fn as a sink; without a function the bytes are dropped. While
// muted it drops them too (see zelk_translator_new).
class CallbackSink final : public zelk::OutputSink {
 public:
  CallbackSink(zelk_write_fn* function, void* context) : write_(function), context_(context) {}
  int write(const char* data, std::size_t size) override {
    if (write_ == nullptr || muted) return 0;
    return write_(context_, data, size);
  }
  bool muted = false;

 private:
  zelk_write_fn* write_;
  void* context_;
};

// A zelk_span_fn as a span sink.
class CallbackSpans final : public zelk::SpanSink {
 public:
  CallbackSpans(zelk_span_fn* function, void* context) : add_(function), context_(context) {}
  int add(const zelk::OutputSpan& s) override {
    const zelk_span span{s.output_offset, s.output_length, s.input_offset, s.input_length};
    return add_(context_, &span);
  }

 private:
  zelk_span_fn* add_;
  void* context_;
};

}  // namespace

struct zelk_translator {
  zelk_translator(int first_line, zelk_write_fn* out, zelk_write_fn* err, void* sinks_context)
      : output(out, sinks_context),
        diagnostics(err, sinks_context),
        translator(output, diagnostics, first_line),
        context(sinks_context) {}
  CallbackSink output;
  CallbackSink diagnostics;
  zelk::PushTranslator translator;
  // For outer_call: the bytes a sink is handed are the output buffer's,
  // which a call from inside the sink would overwrite or free, and the
  // parser is between two of its steps.
  bool in_call = false;
  bool free_when_returned = false;
  void* context;
  bool fed = false;  // a feed or finish has been called
  std::optional<CallbackSpans> spans;
  // What zelk_translator_error hands out, made at its first call.
  std::vector<zelk_note> notes;
  zelk_error error{};
  bool error_made = false;
};

extern "C" {

zelk_translator* zelk_translator_new(int first_line, zelk_write_fn* out, zelk_write_fn* err,
                                     void* context) noexcept {
  auto* t = new (std::nothrow) zelk_translator(first_line, out, err, context);
  if (t == nullptr) return nullptr;
  // All the memory a translation needs before its first name is had here,
  // so that the caller learns of a shortage from the NULL alone: the
  // message the translation would write about it is not passed on.
  t->diagnostics.muted = true;
  bool started = t->translator.start();
  t->diagnostics.muted = false;
  if (!started) {
    delete t;
    return nullptr;
  }
  return t;
}

int zelk_translator_feed(zelk_translator* t, const char* bytes, size_t length) noexcept {
  if (length == 0) bytes = "";
  return zelk::outer_call(t, [&] {
    t->fed = true;
    return t->translator.feed(std::string_view(bytes, length)) ? 1 : 0;
  });
}

int zelk_translator_finish(zelk_translator* t) noexcept {
  return zelk::outer_call(t, [&] {
    t->fed = true;
    return t->translator.finish();
  });
}

int zelk_translator_spans(zelk_translator* t, zelk_span_fn* on_span) noexcept {
  if (t->in_call || t->fed || t->spans) return -1;
  t->spans.emplace(on_span, t->context);
  t->translator.record_spans(*t->spans);
  return 0;
}

int zelk_translator_error(const zelk_translator* t, zelk_error* error) noexcept {
  *error = zelk_error{};
  const zelk::TranslationResult* r = t->translator.result();
  if (r == nullptr || !r->error) return 0;
  // The error never changes once the translation has ended, so what is
  // handed out is made once; `t` is const to the caller only.
  auto* self = const_cast<zelk_translator*>(t);
  if (!self->error_made) {
    try {
      zelk::fill_c_error(*r->error, self->notes, self->error);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    self->error_made = true;
  }
  *error = self->error;
  return 1;
}

int zelk_translator_accepted(const zelk_translator* t) noexcept { return t->translator.accepted() ? 1 : 0; }

void zelk_translator_free(zelk_translator* t) noexcept {
  if (t != nullptr && t->in_call) {
    // The sink's bytes and the parser's state are in use until the call
    // returns; from here on the translation writes nothing.
    t->free_when_returned = true;
    t->output.muted = true;
    t->diagnostics.muted = true;
    return;
  }
  delete t;
}

const char* zelk_version(void) noexcept { return ZELK_VERSION_STRING; }

}  // extern "C"
