// The C interface of zelk/zelk.h over the push translator. No exception
// leaves it: the translation turns its own into messages and exit status,
// and a callback's failure is its return value. The functions are noexcept
// all the same, so that anything unforeseen ends the program here instead
// of unwinding into a caller's C frames.
#include <new>
#include <string_view>

#include "engine/push_translator.h"
#include "parser/output_buffer.h"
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

}  // namespace

struct zelk_translator {
  zelk_translator(int first_line, zelk_write_fn* out, zelk_write_fn* err, void* context)
      : output(out, context), diagnostics(err, context), translator(output, diagnostics, first_line) {}
  CallbackSink output;
  CallbackSink diagnostics;
  zelk::PushTranslator translator;
  // True while feed or finish runs, and so while a sink is called: the
  // bytes a sink is handed are the output buffer's, which a call from
  // inside the sink would overwrite or free, and the parser is between two
  // of its steps. Such a call is refused (zelk.h).
  bool in_call = false;
};

namespace {

// Marks a translator as in a call for as long as it lives.
class InCall {
 public:
  explicit InCall(zelk_translator* t) : t_(t) { t_->in_call = true; }
  ~InCall() { t_->in_call = false; }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  zelk_translator* t_;
};

}  // namespace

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
  if (t->in_call) return ZELK_REENTERED;
  InCall call(t);
  if (length == 0) bytes = "";
  return t->translator.feed(std::string_view(bytes, length)) ? 1 : 0;
}

int zelk_translator_finish(zelk_translator* t) noexcept {
  if (t->in_call) return ZELK_REENTERED;
  InCall call(t);
  return t->translator.finish();
}

int zelk_translator_accepted(const zelk_translator* t) noexcept { return t->translator.accepted() ? 1 : 0; }

void zelk_translator_free(zelk_translator* t) noexcept {
  if (t != nullptr && t->in_call) return;
  delete t;
}

const char* zelk_version(void) noexcept { return ZELK_VERSION_STRING; }

}  // extern "C"
