// zelk._zelk: the library, linked in whole, as the primitives of the zelk
// package (zelk/__init__.py), on bytes. The package turns str into bytes
// and back; everything here takes and gives bytes, but the texts of the
// tokens, which are made as str when the reader is asked to.
//
//   translate(data, first_line, threads) -> (output, diagnostics, status, accepted)
//   Translator(first_line): feed(data) -> bytes, finish() -> bytes,
//                           diagnostics, exit_status, accepted
//   Reader(as_str): feed(data) -> [Token], finish() -> [Token], error
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "parser/postfix_reader.h"
#include "zelk/zelk.h"

namespace {

// Below this many bytes a translation keeps the GIL: giving it up and
// taking it back costs more than the translation.
constexpr Py_ssize_t kReleaseGilBytes = 64 * 1024;

PyTypeObject* token_type = nullptr;
PyObject* kind_names[ZELK_TOKEN_ERROR + 1] = {};

PyObject* bytes_of(const std::string& s) {
  return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Makes the pages of a large room present ahead of the one who writes
// into it, on a thread of its own: the kernel clears each new page before
// it is first written, and a translation of 100 MB writes 220 MB of output,
// which cleared page by page on the translating thread costs it a sixth of
// its time (python/tests/test_zelk.py's test_large_input_and_threads prints
// the times). Without MADV_POPULATE_WRITE (Linux 5.14), or without a
// thread, the writer takes the pages as it meets them.
class PagesAhead {
 public:
  PagesAhead(char* room, std::size_t capacity) : room_(room), capacity_(capacity) {
#if defined(MADV_POPULATE_WRITE)
    if (capacity < kLeast) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::exception&) {
      // No thread: the pages are had as they are written.
    }
#endif
  }
  ~PagesAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // The writer has written `size` bytes of the room.
  void wrote(std::size_t size) {
    if (size < next_news_ || !thread_.joinable()) return;
    next_news_ = size + kStep;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      written_ = size;
    }
    wake_.notify_one();
  }

 private:
  static constexpr std::size_t kLeast = std::size_t{16} << 20;
  static constexpr std::size_t kStep = std::size_t{4} << 20;
  static constexpr std::size_t kAhead = std::size_t{32} << 20;

  void run() {
#if defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    auto first = (reinterpret_cast<std::uintptr_t>(room_) + kPage - 1) & ~(kPage - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(room_) + capacity_) & ~(kPage - 1);
    std::uintptr_t at = first;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_ && at < last) {
      std::uintptr_t target =
          std::min(last, (reinterpret_cast<std::uintptr_t>(room_) + written_ + kAhead) & ~(kPage - 1));
      if (at >= target) {
        wake_.wait(lock);
        continue;
      }
      lock.unlock();
      std::uintptr_t to = std::min(target, at + kStep);
      bool ok = madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE) == 0;
      at = to;
      lock.lock();
      if (!ok) break;
    }
#endif
  }

  char* room_;
  std::size_t capacity_;
  std::size_t next_news_ = 0;  // the writer's: when to tell the thread next
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t written_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// The output of a translation on one thread, written straight into a bytes
// object made large enough for what the input most likely gives (three
// times its size; pages never written are never touched), then cut to
// size. What goes past that room is kept aside and joined at the end. The
// output is thus copied once, not twice (a std::string grown by doubling,
// then the bytes made from it).
struct DirectOutput {
  PyObject* bytes = nullptr;
  char* room = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  std::string overflow;
  PagesAhead* pages = nullptr;

  static int write(void* context, const char* data, size_t length) {
    auto* self = static_cast<DirectOutput*>(context);
    if (self->overflow.empty() && length <= self->capacity - self->size) {
      std::memcpy(self->room + self->size, data, length);
      self->size += length;
      if (self->pages != nullptr) self->pages->wrote(self->size);
      return 0;
    }
    try {
      self->overflow.append(data, length);
      return 0;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  }
};

int append_to_string(void* context, const char* bytes, size_t length) {
  try {
    static_cast<std::string*>(context)->append(bytes, length);
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

struct Sinks {
  DirectOutput out;
  std::string err;
  static int write_out(void* c, const char* b, size_t n) {
    return DirectOutput::write(&static_cast<Sinks*>(c)->out, b, n);
  }
  static int write_err(void* c, const char* b, size_t n) {
    return append_to_string(&static_cast<Sinks*>(c)->err, b, n);
  }
};

// Whether the bytes are all ASCII, eight at a time.
bool all_ascii(const char* p, std::size_t n) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    high |= w;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  return (high & 0x8080808080808080U) == 0;
}

// The room of DirectOutput: a bytes object, or for an input of ASCII text a
// str of ASCII characters, which holds one byte a character as bytes do.
// The output of such an input is ASCII too (the format's spellings, and
// bytes of the input); that is checked before the str is given out.
PyObject* new_room(std::size_t capacity, bool text) {
  auto n = static_cast<Py_ssize_t>(capacity);
  return text ? PyUnicode_New(n, 127) : PyBytes_FromStringAndSize(nullptr, n);
}
char* room_of(PyObject* room, bool text) {
  return text ? static_cast<char*>(PyUnicode_DATA(room)) : PyBytes_AS_STRING(room);
}

PyObject* translate_sequential(const char* input, std::size_t length, int first_line, bool text) {
  Sinks sinks;
  std::size_t capacity = length <= (PY_SSIZE_T_MAX - 65536) / 3 ? 3 * length + 65536 : length;
  sinks.out.bytes = new_room(capacity, text);
  if (sinks.out.bytes == nullptr) {
    // Too much to ask at once: all of it goes aside.
    PyErr_Clear();
    capacity = 0;
    sinks.out.bytes = new_room(0, text);
    if (sinks.out.bytes == nullptr) return nullptr;
  }
  sinks.out.room = room_of(sinks.out.bytes, text);
  sinks.out.capacity = capacity;
  zelk_translator* t = zelk_translator_new(first_line, Sinks::write_out, Sinks::write_err, &sinks);
  if (t == nullptr) {
    Py_DECREF(sinks.out.bytes);
    return PyErr_NoMemory();
  }
  PyThreadState* state = length >= kReleaseGilBytes ? PyEval_SaveThread() : nullptr;
  int status;
  bool accepted;
  bool ascii;
  {
    PagesAhead pages(sinks.out.room, capacity);
    sinks.out.pages = &pages;
    zelk_translator_feed(t, input, length);
    status = zelk_translator_finish(t);
    accepted = zelk_translator_accepted(t) != 0;
    zelk_translator_free(t);
    sinks.out.pages = nullptr;
    ascii = !text || (all_ascii(sinks.out.room, sinks.out.size) &&
                      all_ascii(sinks.out.overflow.data(), sinks.out.overflow.size()));
  }
  if (state != nullptr) PyEval_RestoreThread(state);

  PyObject* out = sinks.out.bytes;
  if (!ascii) {
    // Not what an ASCII input gives; decoded as any output is.
    sinks.out.overflow.insert(0, sinks.out.room, sinks.out.size);
    Py_DECREF(out);
    out = PyUnicode_DecodeUTF8(sinks.out.overflow.data(), static_cast<Py_ssize_t>(sinks.out.overflow.size()),
                               "surrogateescape");
    if (out == nullptr) return nullptr;
  } else if (sinks.out.overflow.empty()) {
    auto size = static_cast<Py_ssize_t>(sinks.out.size);
    if ((text ? PyUnicode_Resize(&out, size) : _PyBytes_Resize(&out, size)) != 0) return nullptr;
  } else {
    std::size_t total = sinks.out.size + sinks.out.overflow.size();
    PyObject* joined = new_room(total, text);
    if (joined != nullptr) {
      char* to = room_of(joined, text);
      std::memcpy(to, sinks.out.room, sinks.out.size);
      std::memcpy(to + sinks.out.size, sinks.out.overflow.data(), sinks.out.overflow.size());
    }
    Py_DECREF(out);
    out = joined;
    if (out == nullptr) return nullptr;
  }
  PyObject* err = text ? PyUnicode_DecodeUTF8(sinks.err.data(), static_cast<Py_ssize_t>(sinks.err.size()),
                                              "surrogateescape")
                       : bytes_of(sinks.err);
  if (err == nullptr) {
    Py_DECREF(out);
    return nullptr;
  }
  return Py_BuildValue("(NNiO)", out, err, status, accepted ? Py_True : Py_False);
}

// translate_ascii(text, first_line): a str of ASCII characters translated
// on one thread from its own bytes, into a str: no encoding on the way in,
// no decoding on the way out.
PyObject* translate_ascii(PyObject*, PyObject* args) {
  PyObject* text;
  int first_line;
  if (!PyArg_ParseTuple(args, "Ui", &text, &first_line)) return nullptr;
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(text) != 0) return nullptr;
#endif
  if (!PyUnicode_IS_ASCII(text)) {
    PyErr_SetString(PyExc_ValueError, "translate_ascii takes ASCII text");
    return nullptr;
  }
  return translate_sequential(static_cast<const char*>(PyUnicode_DATA(text)),
                              static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)), first_line, true);
}

// translate(data, first_line, threads): on one thread through the push
// translator (the same bytes as one run, which the tests hold it to), on
// several through zelk::translate's parallel engine.
PyObject* translate(PyObject*, PyObject* args) {
  Py_buffer input;
  int first_line;
  unsigned threads;
  if (!PyArg_ParseTuple(args, "y*iI", &input, &first_line, &threads)) return nullptr;
  if (threads == 1) {
    PyObject* result = translate_sequential(static_cast<const char*>(input.buf),
                                            static_cast<std::size_t>(input.len), first_line, false);
    PyBuffer_Release(&input);
    return result;
  }
  zelk::Options options;
  options.first_line = first_line;
  options.threads = threads;
  zelk::Translation t;
  bool failed = false;
  {
    std::string_view view(static_cast<const char*>(input.buf), static_cast<std::size_t>(input.len));
    PyThreadState* state = input.len >= kReleaseGilBytes ? PyEval_SaveThread() : nullptr;
    try {
      t = zelk::translate(view, options);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    if (state != nullptr) PyEval_RestoreThread(state);
  }
  PyBuffer_Release(&input);
  if (failed) return PyErr_NoMemory();
  PyObject* out = bytes_of(t.output);
  t.output = std::string();
  PyObject* err = bytes_of(t.diagnostics);
  if (out == nullptr || err == nullptr) {
    Py_XDECREF(out);
    Py_XDECREF(err);
    return nullptr;
  }
  return Py_BuildValue("(NNiO)", out, err, t.exit_status, t.accepted ? Py_True : Py_False);
}

// The push translator.
struct TranslatorObject {
  PyObject_HEAD zelk_translator* translator;
  std::string* out;
  std::string* err;
  int status;  // -1 until finished
  // A feed that let the GIL go: another thread's call meanwhile is refused
  // (one translator is used by one thread at a time).
  bool busy;
};

int write_out(void* context, const char* bytes, size_t length) {
  return append_to_string(static_cast<TranslatorObject*>(context)->out, bytes, length);
}
int write_err(void* context, const char* bytes, size_t length) {
  return append_to_string(static_cast<TranslatorObject*>(context)->err, bytes, length);
}

int translator_init(PyObject* self_, PyObject* args, PyObject*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  int first_line;
  if (!PyArg_ParseTuple(args, "i", &first_line)) return -1;
  if (self->translator != nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "Translator.__init__ called twice");
    return -1;
  }
  self->out = new (std::nothrow) std::string;
  self->err = new (std::nothrow) std::string;
  self->status = -1;
  if (self->out != nullptr && self->err != nullptr) {
    self->translator = zelk_translator_new(first_line, write_out, write_err, self);
  }
  if (self->translator == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

void translator_dealloc(PyObject* self_) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  zelk_translator_free(self->translator);
  delete self->out;
  delete self->err;
  Py_TYPE(self_)->tp_free(self_);
}

bool translator_ready(TranslatorObject* self) {
  if (self->translator == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the Translator was not initialised");
    return false;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the Translator is in use by another thread");
    return false;
  }
  return true;
}

// The output written since the last call.
PyObject* take_output(TranslatorObject* self) {
  PyObject* out = bytes_of(*self->out);
  self->out->clear();
  return out;
}

PyObject* translator_feed(PyObject* self_, PyObject* arg) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  if (!translator_ready(self)) return nullptr;
  Py_buffer input;
  if (PyObject_GetBuffer(arg, &input, PyBUF_SIMPLE) != 0) return nullptr;
  if (self->status < 0) {
    self->busy = true;
    PyThreadState* state = input.len >= kReleaseGilBytes ? PyEval_SaveThread() : nullptr;
    zelk_translator_feed(self->translator, static_cast<const char*>(input.buf),
                         static_cast<size_t>(input.len));
    if (state != nullptr) PyEval_RestoreThread(state);
    self->busy = false;
  }
  PyBuffer_Release(&input);
  return take_output(self);
}

PyObject* translator_finish(PyObject* self_, PyObject*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  if (!translator_ready(self)) return nullptr;
  if (self->status < 0) self->status = zelk_translator_finish(self->translator);
  return take_output(self);
}

PyObject* translator_diagnostics(PyObject* self_, void*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  if (!translator_ready(self)) return nullptr;
  return bytes_of(*self->err);
}

PyObject* translator_status(PyObject* self_, void*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  if (self->status < 0) Py_RETURN_NONE;
  return PyLong_FromLong(self->status);
}

PyObject* translator_accepted(PyObject* self_, void*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  if (self->status < 0) Py_RETURN_NONE;
  return PyBool_FromLong(zelk_translator_accepted(self->translator));
}

PyMethodDef translator_methods[] = {
    {"feed", translator_feed, METH_O, "feed(data: bytes) -> bytes: translates data; returns the new output."},
    {"finish", translator_finish, METH_NOARGS,
     "finish() -> bytes: ends the input; returns the rest of the output."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef translator_getset[] = {
    {"diagnostics", translator_diagnostics, nullptr, "what is written to standard error so far", nullptr},
    {"exit_status", translator_status, nullptr, "the exit status once finished, else None", nullptr},
    {"accepted", translator_accepted, nullptr, "once finished, whether the input had no error; else None",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject translator_type = {
    PyVarObject_HEAD_INIT(nullptr, 0) "zelk._zelk.Translator", /* tp_name */
    sizeof(TranslatorObject),                                  /* tp_basicsize */
};

// The reader: the tokens of each feed as a list of Token.
struct ReaderObject {
  PyObject_HEAD zelk_reader* reader;
  bool as_str;
  PyObject* tokens;  // the list being filled during a feed
};

PyObject* text_of(ReaderObject* self, const char* text, size_t length) {
  if (self->as_str) return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(length), "surrogateescape");
  return PyBytes_FromStringAndSize(text, static_cast<Py_ssize_t>(length));
}

// Token(kind, text, value, name, count, line, message, offset); the fields
// that the kind does not have are None.
int on_token(void* context, const zelk_token* t) {
  auto* self = static_cast<ReaderObject*>(context);
  PyObject* token = PyStructSequence_New(token_type);
  if (token == nullptr) return 1;
  PyObject* fields[8] = {};
  bool ok = true;
  auto set = [&](int i, PyObject* value) {
    fields[i] = value;
    ok = ok && value != nullptr;
  };
  set(0, Py_NewRef(kind_names[t->kind]));
  int text_at = t->kind == ZELK_TOKEN_VAR || t->kind == ZELK_TOKEN_EXEC || t->kind == ZELK_TOKEN_ASSIGN ? 3
                : t->kind == ZELK_TOKEN_ERROR                                                           ? 6
                                                                                                        : 1;
  set(text_at, text_of(self, t->text, t->length));
  if (t->kind == ZELK_TOKEN_NUM) set(2, PyFloat_FromDouble(t->value));
  if (t->kind == ZELK_TOKEN_EXEC) set(4, PyLong_FromLong(t->count));
  if (t->kind == ZELK_TOKEN_ERROR) set(5, PyLong_FromLong(t->line));
  set(7, PyLong_FromUnsignedLongLong(t->offset));
  for (int i = 0; i < 8; ++i) {
    PyStructSequence_SetItem(token, i, fields[i] != nullptr ? fields[i] : Py_NewRef(Py_None));
  }
  if (!ok || PyList_Append(self->tokens, token) != 0) {
    Py_DECREF(token);
    return 1;
  }
  Py_DECREF(token);
  return 0;
}

int reader_init(PyObject* self_, PyObject* args, PyObject*) {
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  int as_str;
  if (!PyArg_ParseTuple(args, "p", &as_str)) return -1;
  if (self->reader != nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "Reader.__init__ called twice");
    return -1;
  }
  self->as_str = as_str != 0;
  self->reader = zelk_reader_new(on_token, self);
  if (self->reader == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  return 0;
}

void reader_dealloc(PyObject* self_) {
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  zelk_reader_free(self->reader);
  Py_TYPE(self_)->tp_free(self_);
}

// Runs one feed or the finish, collecting the tokens; a Python error
// raised by a callback comes back out.
template <class Step>
PyObject* collect(ReaderObject* self, Step step) {
  if (self->reader == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the Reader was not initialised");
    return nullptr;
  }
  PyObject* tokens = PyList_New(0);
  if (tokens == nullptr) return nullptr;
  self->tokens = tokens;
  step();
  self->tokens = nullptr;
  if (PyErr_Occurred()) {
    Py_DECREF(tokens);
    return nullptr;
  }
  return tokens;
}

PyObject* reader_feed(PyObject* self_, PyObject* arg) {
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  Py_buffer input;
  if (PyObject_GetBuffer(arg, &input, PyBUF_SIMPLE) != 0) return nullptr;
  PyObject* tokens = collect(self, [&] {
    zelk_reader_feed(self->reader, static_cast<const char*>(input.buf), static_cast<size_t>(input.len));
  });
  PyBuffer_Release(&input);
  return tokens;
}

PyObject* reader_finish(PyObject* self_, PyObject*) {
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  return collect(self, [&] { zelk_reader_finish(self->reader); });
}

PyObject* reader_error(PyObject* self_, void*) {
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  if (self->reader == nullptr) Py_RETURN_NONE;
  unsigned long long offset = 0;
  const char* message = zelk_reader_error(self->reader, &offset);
  if (message == nullptr) Py_RETURN_NONE;
  return Py_BuildValue("(Ks)", offset, message);
}

PyMethodDef reader_methods[] = {
    {"feed", reader_feed, METH_O, "feed(data: bytes) -> list[Token]: the tokens that data completes."},
    {"finish", reader_finish, METH_NOARGS, "finish() -> list[Token]: the end of the stream; the last token."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef reader_getset[] = {{"error", reader_error, nullptr,
                                "(offset, what was expected) once the stream went wrong, else None", nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject reader_type = {
    PyVarObject_HEAD_INIT(nullptr, 0) "zelk._zelk.Reader", /* tp_name */
    sizeof(ReaderObject),                                  /* tp_basicsize */
};

PyStructSequence_Field token_fields[] = {
    {"kind", "the token's kind: NUM, STR, QSTR, VAR, EXEC, ASSIGN, END or ERROR"},
    {"text",
     "NUM: the number as printed; STR, QSTR: the literal's text, ']]' undone; END: the newline; "
     "else None"},
    {"value", "NUM: the number as a float (inf for Inf); else None"},
    {"name", "VAR, EXEC, ASSIGN: the name; else None"},
    {"count", "EXEC: the operand count; else None"},
    {"line", "ERROR: the line number; else None"},
    {"message", "ERROR: the message; else None"},
    {"offset", "where the token's first byte is in the stream, in bytes"},
    {nullptr, nullptr}};

PyStructSequence_Desc token_desc = {"zelk.Token",
                                    "A token of zelk's output: its kind, and the fields that the kind has "
                                    "(None for the others).",
                                    token_fields, 8};

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(zelk_version()); }

PyMethodDef module_methods[] = {
    {"translate", translate, METH_VARARGS,
     "translate(data: bytes, first_line: int, threads: int) -> (output, diagnostics, exit_status, accepted)"},
    {"translate_ascii", translate_ascii, METH_VARARGS,
     "translate_ascii(text: str, first_line: int) -> (output, diagnostics, exit_status, accepted), all str"},
    {"version", version, METH_NOARGS, "version() -> str: the library's version"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "zelk._zelk",
                          "The primitives of the zelk package, on bytes.", -1, module_methods};

}  // namespace

PyMODINIT_FUNC PyInit__zelk(void) {
  translator_type.tp_flags = Py_TPFLAGS_DEFAULT;
  translator_type.tp_doc = "Translator(first_line): the push translator, on bytes";
  translator_type.tp_new = PyType_GenericNew;
  translator_type.tp_init = translator_init;
  translator_type.tp_dealloc = translator_dealloc;
  translator_type.tp_methods = translator_methods;
  translator_type.tp_getset = translator_getset;
  reader_type.tp_flags = Py_TPFLAGS_DEFAULT;
  reader_type.tp_doc = "Reader(as_str): the reader of the postfix stream, on bytes";
  reader_type.tp_new = PyType_GenericNew;
  reader_type.tp_init = reader_init;
  reader_type.tp_dealloc = reader_dealloc;
  reader_type.tp_methods = reader_methods;
  reader_type.tp_getset = reader_getset;
  if (PyType_Ready(&translator_type) < 0 || PyType_Ready(&reader_type) < 0) return nullptr;

  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  token_type = PyStructSequence_NewType(&token_desc);
  if (token_type == nullptr) {
    Py_DECREF(module);
    return nullptr;
  }
  for (int k = ZELK_TOKEN_NUM; k <= ZELK_TOKEN_ERROR; ++k) {
    std::string_view name = zelk::token_kind_name(static_cast<zelk_token_kind>(k));
    kind_names[k] = PyUnicode_InternFromString(std::string(name).c_str());
    if (kind_names[k] == nullptr) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  Py_INCREF(&translator_type);
  Py_INCREF(&reader_type);
  if (PyModule_AddObject(module, "Translator", reinterpret_cast<PyObject*>(&translator_type)) < 0 ||
      PyModule_AddObject(module, "Reader", reinterpret_cast<PyObject*>(&reader_type)) < 0 ||
      PyModule_AddObject(module, "Token", reinterpret_cast<PyObject*>(token_type)) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
