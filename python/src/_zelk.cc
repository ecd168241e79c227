// zelk._zelk: the library, linked in whole, as the primitives of the zelk
// package (zelk/__init__.py), on bytes. The package turns str into bytes
// and back; everything here takes and gives bytes, but the texts of the
// tokens, which are made as str when the reader is asked to.
//
//   translate(data, first_line, threads, spans) -> (output, diagnostics, status, accepted, error,
//                                                   spans)
//   translate_ascii(text, first_line, threads, spans) -> the same, all str but the error's text
//   Translator(first_line): feed(data) -> bytes, finish() -> bytes,
//                           diagnostics, exit_status, accepted, error
//   error: None, or (kind, line, offset, length, column, text, message,
//          [(note kind, offset, length)]), the text bytes
//   spans: None, or [(output offset, output length, input offset, input length)]
//   Reader(as_str): feed(data) -> [Token], finish() -> [Token], error
//   Token: kind, text, value, name, count, line, message, offset
//   KINDS: the names of the token kinds, in the order of zelk_token_kind
//   plan(path, part_bytes, parts, first_line) -> [(offset, length, line)], zelk-split's
//   translate_file(in_fd, out_fd, err_fd, first_line, threads, in_pipeline)
//       -> (diagnostics or None, status, accepted, error)
//   command_line(argv), thread_setting(value): the zelk program's readings
//
// The module is initialised in phases (PEP 489): each import, in each
// interpreter, makes its own types and keeps them, with the kind names, in
// the module's state; nothing is static. Every object of the types works,
// or raises, in every state: made by __new__ alone, in use by another
// thread, finished, after an error.
//
// Built with Py_LIMITED_API defined (ZELK_LIMITED_API=1 for setup.py), it
// uses only the stable ABI of Python 3.11.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "driver/environment.h"
#include "engine/memory_translation.h"
#include "engine/split_run.h"
#include "format/postfix_reader.h"
#include "io/file_sink.h"
#include "io/string_sink.h"
#include "zelk/zelk.h"

namespace {

// Below this many bytes a translation keeps the GIL: giving it up and
// taking it back costs more than the translation.
constexpr Py_ssize_t kReleaseGilBytes = 64 * 1024;

// What each import of the module keeps.
struct ModuleState {
  PyObject* translator_type;
  PyObject* reader_type;
  PyObject* token_type;
  PyObject* kind_names[ZELK_TOKEN_ERROR + 1];  // by zelk_token_kind; 0 unused
};

ModuleState* state_of_module(PyObject* module) {
  return static_cast<ModuleState*>(PyModule_GetState(module));
}

PyObject* bytes_of(const std::string& s) {
  return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

PyObject* str_of(const char* data, std::size_t size) {
  return PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "surrogateescape");
}

// Where a translation stopped, as the tuple the package makes a zelk.Error
// of; None when it did not.
PyObject* error_tuple(const std::optional<zelk::Error>& e) {
  if (!e) Py_RETURN_NONE;
  static constexpr const char* kKinds[] = {"", "syntax error", "stack overflow", "fatal"};
  static constexpr const char* kNoteKinds[] = {"", "comment-join", "continuation", "skipped"};
  PyObject* notes = PyList_New(static_cast<Py_ssize_t>(e->notes.size()));
  if (notes == nullptr) return nullptr;
  for (std::size_t i = 0; i < e->notes.size(); ++i) {
    const zelk::ErrorNote& n = e->notes[i];
    PyObject* note =
        Py_BuildValue("(sKK)", kNoteKinds[static_cast<int>(n.kind)],
                      static_cast<unsigned long long>(n.offset), static_cast<unsigned long long>(n.length));
    if (note == nullptr) {
      Py_DECREF(notes);
      return nullptr;
    }
    PyList_SetItem(notes, static_cast<Py_ssize_t>(i), note);
  }
  return Py_BuildValue("(siKKKy#sN)", kKinds[static_cast<int>(e->kind)], e->line,
                       static_cast<unsigned long long>(e->offset), static_cast<unsigned long long>(e->length),
                       static_cast<unsigned long long>(e->column), e->text.data(),
                       static_cast<Py_ssize_t>(e->text.size()), e->message.c_str(), notes);
}

std::optional<zelk::Error> error_of(const zelk_translator* t) {
  zelk_error e;
  if (zelk_translator_error(t, &e) == 0) return std::nullopt;
  return zelk::Error::from(e);
}

// One caller at a time: a call that finds the object in use by another
// thread (a feed that let the GIL go, or any call without a GIL) is
// refused with RuntimeError rather than let in.
class InUse {
 public:
  InUse(std::atomic<bool>& busy, const char* type) : busy_(busy) {
    entered_ = !busy_.exchange(true, std::memory_order_acquire);
    if (!entered_) PyErr_Format(PyExc_RuntimeError, "the %s is in use by another thread", type);
  }
  ~InUse() {
    if (entered_) busy_.store(false, std::memory_order_release);
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  std::atomic<bool>& busy_;
  bool entered_;
};

// Frees an object of one of the module's heap types, which holds a
// reference to its type.
void free_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* tp_free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  tp_free(self);
  Py_DECREF(type);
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
  std::vector<zelk_span> spans;
  static int add_span(void* c, const zelk_span* s) {
    try {
      static_cast<Sinks*>(c)->spans.push_back(*s);
      return 0;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  }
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

#if defined(Py_LIMITED_API)
// The stable ABI can neither write a str in place nor cut a bytes to size:
// the room is bytes, and the result is made from it, one copy more.
constexpr bool kRoomInPlace = false;
#else
constexpr bool kRoomInPlace = true;
#endif

// The room of DirectOutput: a bytes object, or for an input of ASCII text a
// str of ASCII characters, which holds one byte a character as bytes do.
// The output of such an input is ASCII too (the format's spellings, and
// bytes of the input); that is checked before the str is given out.
PyObject* new_room(std::size_t capacity, bool text) {
  auto n = static_cast<Py_ssize_t>(capacity);
#if !defined(Py_LIMITED_API)
  if (text) return PyUnicode_New(n, 127);
#endif
  static_cast<void>(text);
  return PyBytes_FromStringAndSize(nullptr, n);
}
char* room_of(PyObject* room, bool text) {
#if !defined(Py_LIMITED_API)
  if (text) return static_cast<char*>(PyUnicode_DATA(room));
#endif
  static_cast<void>(text);
  return PyBytes_AsString(room);
}

// The spans as a list of tuples, or None without them.
PyObject* spans_list(const std::vector<zelk_span>& spans, bool asked) {
  if (!asked) Py_RETURN_NONE;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(spans.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const zelk_span& s = spans[i];
    PyObject* span =
        Py_BuildValue("(KKKK)", s.output_offset, s.output_length, s.input_offset, s.input_length);
    if (span == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), span);
  }
  return list;
}

PyObject* translate_sequential(const char* input, std::size_t length, int first_line, bool text, bool spans) {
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
  if (spans) zelk_translator_spans(t, Sinks::add_span);
  PyThreadState* state = length >= kReleaseGilBytes ? PyEval_SaveThread() : nullptr;
  int status;
  bool accepted;
  bool in_place;
  std::optional<zelk::Error> error;
  bool no_memory = false;
  {
    PagesAhead pages(sinks.out.room, capacity);
    sinks.out.pages = &pages;
    zelk_translator_feed(t, input, length);
    status = zelk_translator_finish(t);
    accepted = zelk_translator_accepted(t) != 0;
    try {
      error = error_of(t);
    } catch (const std::bad_alloc&) {
      no_memory = true;
    }
    zelk_translator_free(t);
    sinks.out.pages = nullptr;
    in_place = kRoomInPlace && (!text || (all_ascii(sinks.out.room, sinks.out.size) &&
                                          all_ascii(sinks.out.overflow.data(), sinks.out.overflow.size())));
  }
  if (state != nullptr) PyEval_RestoreThread(state);

  PyObject* out = sinks.out.bytes;
  if (!in_place) {
    // Made from the bytes: a str decoded as any output is (not what an
    // ASCII input gives, or the stable ABI).
    const char* data = sinks.out.room;
    std::size_t size = sinks.out.size;
    if (!sinks.out.overflow.empty()) {
      sinks.out.overflow.insert(0, sinks.out.room, sinks.out.size);
      data = sinks.out.overflow.data();
      size = sinks.out.overflow.size();
    }
    PyObject* made =
        text ? str_of(data, size) : PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(size));
    Py_DECREF(out);
    out = made;
    if (out == nullptr) return nullptr;
  } else if (sinks.out.overflow.empty()) {
#if !defined(Py_LIMITED_API)
    auto size = static_cast<Py_ssize_t>(sinks.out.size);
    if ((text ? PyUnicode_Resize(&out, size) : _PyBytes_Resize(&out, size)) != 0) return nullptr;
#endif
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
  PyObject* err = text ? str_of(sinks.err.data(), sinks.err.size()) : bytes_of(sinks.err);
  if (err == nullptr) {
    Py_DECREF(out);
    return nullptr;
  }
  PyObject* where = no_memory ? PyErr_NoMemory() : error_tuple(error);
  PyObject* span_list = where != nullptr ? spans_list(sinks.spans, spans) : nullptr;
  if (where == nullptr || span_list == nullptr) {
    Py_DECREF(out);
    Py_DECREF(err);
    Py_XDECREF(where);
    return nullptr;
  }
  return Py_BuildValue("(NNiONN)", out, err, status, accepted ? Py_True : Py_False, where, span_list);
}

// The output of a translation on several threads: the bytes object (or,
// for ASCII text, the str) returned, made at the output's size once it is
// known and filled by the threads at once, with no other copy of the
// output. Taken with the GIL let go: it is taken back to make the object.
class ObjectRoom final : public zelk::OutputRoom {
 public:
  ObjectRoom(PyThreadState*& state, bool text) : state_(state), text_(text) {}
  ~ObjectRoom() override { Py_XDECREF(object_); }
  ObjectRoom(const ObjectRoom&) = delete;
  ObjectRoom& operator=(const ObjectRoom&) = delete;

  bool take(std::size_t size, const std::function<void(char*)>& fill) override {
    PyEval_RestoreThread(state_);
    object_ = size <= PY_SSIZE_T_MAX ? new_room(size, text_) : PyErr_NoMemory();
    char* room = object_ != nullptr ? room_of(object_, text_) : nullptr;
    state_ = PyEval_SaveThread();
    if (room == nullptr) return false;  // the MemoryError is raised once the GIL is back
    size_ = size;
    fill(room);
    return true;
  }
  void copied(const char* bytes, std::size_t size) override {
    if (text_ && !all_ascii(bytes, size)) non_ascii_.store(true, std::memory_order_relaxed);
  }

  // With the GIL: the object, owned by the caller; nullptr with the error
  // set when it could not be made.
  PyObject* give() {
    if (object_ == nullptr) return PyErr_Occurred() != nullptr ? nullptr : new_room(0, text_);
    PyObject* out = std::exchange(object_, nullptr);
    if (text_ && (!kRoomInPlace || non_ascii_.load(std::memory_order_relaxed))) {
      // Made from the bytes: decoded as any output is (not what an ASCII
      // input gives, or the stable ABI).
      PyObject* made = str_of(room_of(out, text_), size_);
      Py_DECREF(out);
      return made;
    }
    return out;
  }

 private:
  PyThreadState*& state_;
  bool text_;
  PyObject* object_ = nullptr;
  std::size_t size_ = 0;
  std::atomic<bool> non_ascii_{false};
};

// A translation on several threads (zelk::translate's parallel engine)
// into an object of its own, for an input that is large enough to gain
// from them; otherwise, and always with spans, on one thread through the
// push translator (the same bytes as one run, which the tests hold it to).
PyObject* translate_any(const char* input, std::size_t length, int first_line, unsigned threads, bool text,
                        bool spans) {
  zelk::Options options;
  options.first_line = first_line;
  options.threads = threads;
  if (spans || threads == 1 || !zelk::translates_in_parallel(options, length))
    return translate_sequential(input, length, first_line, text, spans);
  zelk::TranslationResult r{};
  zelk::StringSink diagnostics;
  std::optional<zelk::Error> error;
  bool failed = false;
  PyObject* out = nullptr;
  {
    PyThreadState* state = PyEval_SaveThread();
    ObjectRoom room(state, text);
    try {
      r = zelk::translate_into(std::string_view(input, length), options, room, diagnostics);
      error = zelk::public_error(r);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    PyEval_RestoreThread(state);
    out = failed ? PyErr_NoMemory() : room.give();
  }
  if (out == nullptr) return nullptr;
  const std::string& d = diagnostics.text;
  PyObject* err = text ? str_of(d.data(), d.size()) : bytes_of(d);
  PyObject* where = err != nullptr ? error_tuple(error) : nullptr;
  if (where == nullptr) {
    Py_DECREF(out);
    Py_XDECREF(err);
    return nullptr;
  }
  return Py_BuildValue("(NNiONO)", out, err, r.exit_status, r.accepted ? Py_True : Py_False, where, Py_None);
}

// translate_ascii(text, first_line, threads, spans): a str of ASCII characters
// translated from its own bytes, into a str: no encoding on the way in, no
// decoding on the way out.
PyObject* translate_ascii(PyObject*, PyObject* args) {
  PyObject* text;
  int first_line;
  unsigned threads = 1;
  int spans = 0;
  if (!PyArg_ParseTuple(args, "Ui|Ip", &text, &first_line, &threads, &spans)) return nullptr;
#if defined(Py_LIMITED_API)
  // An ASCII str's UTF-8 is its own bytes, which CPython hands out without
  // a copy; only an ASCII str has as many bytes as characters.
  Py_ssize_t length = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &length);
  if (data == nullptr) PyErr_Clear();
  bool ascii = data != nullptr && length == PyUnicode_GetLength(text);
#else
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(text) != 0) return nullptr;
#endif
  const char* data = static_cast<const char*>(PyUnicode_DATA(text));
  Py_ssize_t length = PyUnicode_GET_LENGTH(text);
  bool ascii = PyUnicode_IS_ASCII(text);
#endif
  if (!ascii) {
    PyErr_SetString(PyExc_ValueError, "translate_ascii takes ASCII text");
    return nullptr;
  }
  return translate_any(data, static_cast<std::size_t>(length), first_line, threads, true, spans != 0);
}

// translate(data, first_line, threads, spans): bytes in, bytes out.
PyObject* translate(PyObject*, PyObject* args) {
  Py_buffer input;
  int first_line;
  unsigned threads;
  int spans = 0;
  if (!PyArg_ParseTuple(args, "y*iI|p", &input, &first_line, &threads, &spans)) return nullptr;
  PyObject* result = translate_any(static_cast<const char*>(input.buf), static_cast<std::size_t>(input.len),
                                   first_line, threads, false, spans != 0);
  PyBuffer_Release(&input);
  return result;
}

// The push translator. `status` and `accepted` are set once, at the end of
// the translation, and read without entering.
struct TranslatorObject {
  PyObject_HEAD zelk_translator* translator;  // null until initialised
  std::string* out;
  std::string* err;
  std::atomic<int> status;    // the exit status once finished, else -1
  std::atomic<int> accepted;  // 1 or 0 once finished, else -1
  std::atomic<bool> busy;
};

int write_out(void* context, const char* bytes, size_t length) {
  return append_to_string(static_cast<TranslatorObject*>(context)->out, bytes, length);
}
int write_err(void* context, const char* bytes, size_t length) {
  return append_to_string(static_cast<TranslatorObject*>(context)->err, bytes, length);
}

// The object as __new__ leaves it: a state every member handles.
PyObject* translator_new(PyTypeObject* type, PyObject*, PyObject*) {
  auto* tp_alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self_ = tp_alloc(type, 0);
  if (self_ == nullptr) return nullptr;
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  self->translator = nullptr;
  self->out = nullptr;
  self->err = nullptr;
  new (&self->status) std::atomic<int>(-1);
  new (&self->accepted) std::atomic<int>(-1);
  new (&self->busy) std::atomic<bool>(false);
  return self_;
}

int translator_init(PyObject* self_, PyObject* args, PyObject* kwargs) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  int first_line;
  static const char* keywords[] = {"first_line", nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i", const_cast<char**>(keywords), &first_line)) return -1;
  InUse use(self->busy, "Translator");
  if (!use) return -1;
  if (self->translator != nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "Translator.__init__ called twice");
    return -1;
  }
  if (self->out == nullptr) self->out = new (std::nothrow) std::string;
  if (self->err == nullptr) self->err = new (std::nothrow) std::string;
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
  free_object(self_);
}

// Whether the translator may be used: initialised; the caller has entered.
bool translator_made(TranslatorObject* self) {
  if (self->translator != nullptr) return true;
  PyErr_SetString(PyExc_RuntimeError, "the Translator was not initialised");
  return false;
}

// The output written since the last call.
PyObject* take_output(TranslatorObject* self) {
  PyObject* out = bytes_of(*self->out);
  if (out != nullptr) self->out->clear();
  return out;
}

PyObject* translator_feed(PyObject* self_, PyObject* arg) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  InUse use(self->busy, "Translator");
  if (!use || !translator_made(self)) return nullptr;
  Py_buffer input;
  if (PyObject_GetBuffer(arg, &input, PyBUF_SIMPLE) != 0) return nullptr;
  if (self->status.load() < 0) {
    PyThreadState* state = input.len >= kReleaseGilBytes ? PyEval_SaveThread() : nullptr;
    zelk_translator_feed(self->translator, static_cast<const char*>(input.buf),
                         static_cast<size_t>(input.len));
    if (state != nullptr) PyEval_RestoreThread(state);
  }
  PyBuffer_Release(&input);
  return take_output(self);
}

PyObject* translator_finish(PyObject* self_, PyObject*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  InUse use(self->busy, "Translator");
  if (!use || !translator_made(self)) return nullptr;
  if (self->status.load() < 0) {
    int status = zelk_translator_finish(self->translator);
    self->accepted.store(zelk_translator_accepted(self->translator));
    self->status.store(status);
  }
  return take_output(self);
}

PyObject* translator_diagnostics(PyObject* self_, void*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  InUse use(self->busy, "Translator");
  if (!use || !translator_made(self)) return nullptr;
  return bytes_of(*self->err);
}

PyObject* translator_status(PyObject* self_, void*) {
  int status = reinterpret_cast<TranslatorObject*>(self_)->status.load();
  if (status < 0) Py_RETURN_NONE;
  return PyLong_FromLong(status);
}

PyObject* translator_accepted(PyObject* self_, void*) {
  int accepted = reinterpret_cast<TranslatorObject*>(self_)->accepted.load();
  if (accepted < 0) Py_RETURN_NONE;
  return PyBool_FromLong(accepted);
}

PyObject* translator_error(PyObject* self_, void*) {
  auto* self = reinterpret_cast<TranslatorObject*>(self_);
  InUse use(self->busy, "Translator");
  if (!use || !translator_made(self)) return nullptr;
  try {
    return error_tuple(error_of(self->translator));
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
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
    {"error", translator_error, nullptr, "once ended at an error, where (a tuple); else None", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot translator_slots[] = {
    {Py_tp_doc, const_cast<char*>("Translator(first_line): the push translator, on bytes")},
    {Py_tp_new, reinterpret_cast<void*>(translator_new)},
    {Py_tp_init, reinterpret_cast<void*>(translator_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(translator_dealloc)},
    {Py_tp_methods, translator_methods},
    {Py_tp_getset, translator_getset},
    {0, nullptr}};

PyType_Spec translator_spec = {"zelk._zelk.Translator", sizeof(TranslatorObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, translator_slots};

// The reader: the tokens of each feed as a list of Token.
struct ReaderObject {
  PyObject_HEAD zelk_reader* reader;  // null until initialised
  ModuleState* module;                // the state of the type's module
  PyObject* tokens;                   // the list being filled during a call
  bool as_str;
  // A Python error in the callback stopped the reader: it reads no more.
  bool stopped;
  std::atomic<bool> busy;
};

PyObject* reader_new(PyTypeObject* type, PyObject*, PyObject*) {
  auto* tp_alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self_ = tp_alloc(type, 0);
  if (self_ == nullptr) return nullptr;
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  self->reader = nullptr;
  self->module = static_cast<ModuleState*>(PyType_GetModuleState(type));
  self->tokens = nullptr;
  self->as_str = false;
  self->stopped = false;
  new (&self->busy) std::atomic<bool>(false);
  if (self->module == nullptr) {
    Py_DECREF(self_);
    return nullptr;
  }
  return self_;
}

PyObject* text_of(ReaderObject* self, const char* text, size_t length) {
  if (self->as_str) return str_of(text, length);
  return PyBytes_FromStringAndSize(text, static_cast<Py_ssize_t>(length));
}

// Token(kind, text, value, name, count, line, message, offset); the fields
// that the kind does not have are None.
int on_token(void* context, const zelk_token* t) {
  auto* self = static_cast<ReaderObject*>(context);
  if (self->module->token_type == nullptr) {
    // The module was cleared (at the interpreter's end) under a live reader.
    PyErr_SetString(PyExc_RuntimeError, "the zelk._zelk module is gone");
    self->stopped = true;
    return 1;
  }
  PyObject* token = PyStructSequence_New(reinterpret_cast<PyTypeObject*>(self->module->token_type));
  if (token == nullptr) {
    self->stopped = true;
    return 1;
  }
  PyObject* fields[8] = {};
  bool ok = true;
  auto set = [&](int i, PyObject* value) {
    fields[i] = value;
    ok = ok && value != nullptr;
  };
  set(0, Py_NewRef(self->module->kind_names[t->kind]));
  set(1, text_of(self, t->text, t->length));
  // name and message: the text again, under the names the kind gives it.
  if (t->kind == ZELK_TOKEN_VAR || t->kind == ZELK_TOKEN_EXEC || t->kind == ZELK_TOKEN_ASSIGN) {
    set(3, Py_XNewRef(fields[1]));
  } else if (t->kind == ZELK_TOKEN_ERROR) {
    set(6, Py_XNewRef(fields[1]));
  }
  if (t->kind == ZELK_TOKEN_NUM) set(2, PyFloat_FromDouble(t->value));
  if (t->kind == ZELK_TOKEN_EXEC) set(4, PyLong_FromLong(t->count));
  if (t->kind == ZELK_TOKEN_ERROR) set(5, PyLong_FromLong(t->line));
  set(7, PyLong_FromUnsignedLongLong(t->offset));
  for (int i = 0; i < 8; ++i) {
    PyStructSequence_SetItem(token, i, fields[i] != nullptr ? fields[i] : Py_NewRef(Py_None));
  }
  if (!ok || PyList_Append(self->tokens, token) != 0) {
    Py_DECREF(token);
    self->stopped = true;
    return 1;
  }
  Py_DECREF(token);
  return 0;
}

int reader_init(PyObject* self_, PyObject* args, PyObject* kwargs) {
  auto* self = reinterpret_cast<ReaderObject*>(self_);
  int as_str;
  static const char* keywords[] = {"as_str", nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "p", const_cast<char**>(keywords), &as_str)) return -1;
  InUse use(self->busy, "Reader");
  if (!use) return -1;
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
  zelk_reader_free(reinterpret_cast<ReaderObject*>(self_)->reader);
  free_object(self_);
}

// Runs one feed or the finish, collecting the tokens; a Python error
// raised in the callback comes back out, and the reader reads no more.
template <class Step>
PyObject* collect(ReaderObject* self, Step step) {
  InUse use(self->busy, "Reader");
  if (!use) return nullptr;
  if (self->reader == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the Reader was not initialised");
    return nullptr;
  }
  if (self->stopped) {
    PyErr_SetString(PyExc_RuntimeError, "the Reader stopped at an earlier exception");
    return nullptr;
  }
  PyObject* tokens = PyList_New(0);
  if (tokens == nullptr) return nullptr;
  self->tokens = tokens;
  step();
  self->tokens = nullptr;
  if (self->stopped) {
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
  InUse use(self->busy, "Reader");
  if (!use) return nullptr;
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

PyType_Slot reader_slots[] = {
    {Py_tp_doc, const_cast<char*>("Reader(as_str): the reader of the postfix stream, on bytes")},
    {Py_tp_new, reinterpret_cast<void*>(reader_new)},
    {Py_tp_init, reinterpret_cast<void*>(reader_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_methods, reader_methods},
    {Py_tp_getset, reader_getset},
    {0, nullptr}};

PyType_Spec reader_spec = {"zelk._zelk.Reader", sizeof(ReaderObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, reader_slots};

PyStructSequence_Field token_fields[] = {
    {"kind", "the token's kind, one of KINDS (the names of zelk_token_kind)"},
    {"text",
     "NUM: the number as printed; STR, QSTR: the literal's text, ']]' undone; VAR, EXEC, ASSIGN: the "
     "name; END: the newline; ERROR: the message"},
    {"value", "NUM: the number as a float (inf for Inf); else None"},
    {"name", "VAR, EXEC, ASSIGN: the name, as text is; else None"},
    {"count", "EXEC: the operand count; else None"},
    {"line", "ERROR: the line number; else None"},
    {"message", "ERROR: the message, as text is; else None"},
    {"offset", "where the token's first byte is in the stream, in bytes"},
    {nullptr, nullptr}};

PyStructSequence_Desc token_desc = {
    const_cast<char*>("zelk.Token"),
    const_cast<char*>("A token of zelk's output: its kind, and the fields that the "
                      "kind has (None for the others)."),
    token_fields, 8};

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(zelk_version()); }

// An int of 0 to 2^64 - 1 into the unsigned long long at `to`, as the
// format "K" takes one, but with OverflowError beyond, where "K" takes it
// modulo 2^64 (2^64 + 1 would be 1).
int to_unsigned_64(PyObject* o, void* to) {
  const unsigned long long value = PyLong_AsUnsignedLongLong(o);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) return 0;
  *static_cast<unsigned long long*>(to) = value;
  return 1;
}

// plan(path, part_bytes, parts, first_line): zelk-split's plan of the
// file, [(offset, length, line)], with parts of part_bytes (0: zelk-split's
// default) or as many parts as `parts` says (0: none asked).
PyObject* plan(PyObject*, PyObject* args) {
  PyObject* path = nullptr;
  unsigned long long part_bytes = 0;
  unsigned long long parts = 0;
  int first_line = 1;
  if (!PyArg_ParseTuple(args, "O&O&O&i", PyUnicode_FSConverter, &path, to_unsigned_64, &part_bytes,
                        to_unsigned_64, &parts, &first_line))
    return nullptr;
  const std::string name(PyBytes_AsString(path));
  Py_DECREF(path);
  zelk::SplitRequest request;
  request.plan.first_line = first_line;
  if (part_bytes != 0) request.plan.part_bytes = part_bytes;
  if (parts != 0) request.parts = parts;
  std::vector<zelk::Part> planned;
  std::string failure;
  bool no_memory = false;
  int open_error = 0;
  Py_BEGIN_ALLOW_THREADS;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    open_error = errno;
  } else {
    try {
      planned = zelk::run_split(fd, false, name, request);
    } catch (const zelk::SplitError& e) {
      failure = e.what();
    } catch (const std::bad_alloc&) {
      no_memory = true;
    }
    ::close(fd);
  }
  Py_END_ALLOW_THREADS;
  if (open_error != 0) {
    errno = open_error;
    return PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
  }
  if (no_memory) return PyErr_NoMemory();
  if (!failure.empty()) {
    PyErr_SetString(PyExc_OSError, failure.c_str());
    return nullptr;
  }
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(planned.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const zelk::Part& part = planned[i];
    PyObject* item = Py_BuildValue("(KKi)", static_cast<unsigned long long>(part.offset),
                                   static_cast<unsigned long long>(part.length), static_cast<int>(part.line));
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// A stream of one of the caller's descriptors, on a descriptor of its
// own that shares the file's offset; nullptr with the error set. For a
// descriptor that is not open (`opened` false), a stand-in whose reads and
// writes fail with EBADF, as they fail on the program's own closed
// standard input or output: the translation then ends as the program's
// does, with status 2 and the message of a failed read or write.
std::FILE* stream_of(int fd, bool opened, const char* mode) {
#if defined(O_PATH)
  if (!opened) {
    // fdopen takes only a descriptor open for the mode; one of O_PATH,
    // which takes no reads or writes, is then put in its place.
    const int own = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int path = own >= 0 ? ::open("/dev/null", O_PATH | O_CLOEXEC) : -1;
    std::FILE* stream = path >= 0 ? ::fdopen(own, mode) : nullptr;
    if (stream != nullptr && ::dup3(path, own, O_CLOEXEC) >= 0) {
      ::close(path);
      return stream;
    }
    PyErr_SetFromErrno(PyExc_OSError);
    if (stream != nullptr) {
      std::fclose(stream);
    } else if (own >= 0) {
      ::close(own);
    }
    if (path >= 0) ::close(path);
    return nullptr;
  }
#else
  (void)opened;
#endif
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* stream = own >= 0 ? ::fdopen(own, mode) : nullptr;
  if (stream == nullptr) {
    PyErr_SetFromErrno(PyExc_OSError);
    if (own >= 0) ::close(own);
  }
  return stream;
}

// translate_file(in_fd, out_fd, err_fd, first_line, threads, in_pipeline):
// zelk::translate_stream from and to the descriptors, which are left where
// the program leaves its own; the diagnostics to err_fd, or returned when
// it is -1: (diagnostics or None, exit_status, accepted, error).
PyObject* translate_file(PyObject*, PyObject* args) {
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  int first_line = 1;
  unsigned threads = 0;
  int in_pipeline = 0;
  if (!PyArg_ParseTuple(args, "iiiiIp", &in_fd, &out_fd, &err_fd, &first_line, &threads, &in_pipeline))
    return nullptr;
  // Which descriptors are open is asked before any is duplicated: a
  // duplicate takes the lowest free number, which may be that of one of
  // them that is closed (standard output, say), which would then write
  // into the input.
  auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; };
  const bool in_open = is_open(in_fd);
  const bool out_open = is_open(out_fd);
  const bool err_open = err_fd < 0 || is_open(err_fd);
  std::FILE* in = stream_of(in_fd, in_open, "rb");
  std::FILE* out = in != nullptr ? stream_of(out_fd, out_open, "wb") : nullptr;
  std::FILE* err = out != nullptr && err_fd >= 0 ? stream_of(err_fd, err_open, "wb") : nullptr;
  if (out == nullptr || (err_fd >= 0 && err == nullptr)) {
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
    return nullptr;
  }
  zelk::Options options;
  options.first_line = first_line;
  options.threads = threads;
  options.in_pipeline = in_pipeline != 0;
  zelk::StringSink kept;
  zelk::TranslationResult r{};
  std::optional<zelk::Error> error;
  bool no_memory = false;
  Py_BEGIN_ALLOW_THREADS;
  try {
    if (err != nullptr) {
      zelk::FileSink diagnostics(err);
      r = zelk::translate_stream_into(in, out, diagnostics, options);
    } else {
      r = zelk::translate_stream_into(in, out, kept, options);
    }
    error = zelk::public_error(r);
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  // The input's stream holds no bytes of its own: closed, it leaves the
  // offset where the translation set it.
  std::fclose(in);
  std::fclose(out);
  if (err != nullptr) std::fclose(err);
  Py_END_ALLOW_THREADS;
  if (no_memory) return PyErr_NoMemory();
  PyObject* diagnostics = err_fd >= 0 ? Py_NewRef(Py_None) : bytes_of(kept.text);
  PyObject* where = diagnostics != nullptr ? error_tuple(error) : nullptr;
  if (where == nullptr) {
    Py_XDECREF(diagnostics);
    return nullptr;
  }
  return Py_BuildValue("(NiON)", diagnostics, r.exit_status, r.accepted ? Py_True : Py_False, where);
}

// command_line(argv) -> (run, message, first_line): the zelk program's
// reading of its arguments (bytes or str, the program's name first).
PyObject* command_line(PyObject*, PyObject* arg) {
  PyObject* list = PySequence_List(arg);
  if (list == nullptr) return nullptr;
  const Py_ssize_t n = PyList_Size(list);
  std::vector<std::string> words;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* word = nullptr;
    if (!PyUnicode_FSConverter(PyList_GetItem(list, i), &word)) {
      Py_DECREF(list);
      return nullptr;
    }
    words.emplace_back(PyBytes_AsString(word));
    Py_DECREF(word);
  }
  Py_DECREF(list);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const zelk::CommandLine c = zelk::parse_command_line(static_cast<int>(words.size()), argv.data());
  return Py_BuildValue("(Oy#i)", c.run ? Py_True : Py_False, c.message.data(),
                       static_cast<Py_ssize_t>(c.message.size()), static_cast<int>(c.first_line));
}

// thread_setting(value) -> int: the zelk program's reading of ZELK_THREADS
// (None when unset).
PyObject* thread_setting(PyObject*, PyObject* arg) {
  if (arg == Py_None) return PyLong_FromUnsignedLong(zelk::thread_setting(nullptr));
  PyObject* value = nullptr;
  if (!PyUnicode_FSConverter(arg, &value)) return nullptr;
  const unsigned threads = zelk::thread_setting(PyBytes_AsString(value));
  Py_DECREF(value);
  return PyLong_FromUnsignedLong(threads);
}

PyMethodDef module_methods[] = {
    {"translate", translate, METH_VARARGS,
     "translate(data: bytes, first_line: int, threads: int, spans: bool = False) -> (output, "
     "diagnostics, exit_status, accepted, error, spans)"},
    {"translate_ascii", translate_ascii, METH_VARARGS,
     "translate_ascii(text: str, first_line: int, threads: int = 1, spans: bool = False) -> (output, "
     "diagnostics, exit_status, accepted, error, spans), str"},
    {"plan", plan, METH_VARARGS,
     "plan(path, part_bytes: int, parts: int, first_line: int) -> [(offset, length, line)]: zelk-split's "
     "plan"},
    {"translate_file", translate_file, METH_VARARGS,
     "translate_file(in_fd, out_fd, err_fd, first_line, threads, in_pipeline) -> (diagnostics or None, "
     "exit_status, accepted, error)"},
    {"command_line", command_line, METH_O, "command_line(argv) -> (run, message, first_line): zelk's"},
    {"thread_setting", thread_setting, METH_O,
     "thread_setting(value or None) -> int: ZELK_THREADS read as zelk does"},
    {"version", version, METH_NOARGS, "version() -> str: the library's version"},
    {nullptr, nullptr, 0, nullptr}};

// Makes the module's types and names, into its state and its namespace.
int module_exec(PyObject* module) {
  ModuleState* state = state_of_module(module);
  state->translator_type = PyType_FromModuleAndSpec(module, &translator_spec, nullptr);
  if (state->translator_type == nullptr ||
      PyModule_AddObjectRef(module, "Translator", state->translator_type) < 0) {
    return -1;
  }
  state->reader_type = PyType_FromModuleAndSpec(module, &reader_spec, nullptr);
  if (state->reader_type == nullptr || PyModule_AddObjectRef(module, "Reader", state->reader_type) < 0)
    return -1;
  state->token_type = reinterpret_cast<PyObject*>(PyStructSequence_NewType(&token_desc));
  if (state->token_type == nullptr || PyModule_AddObjectRef(module, "Token", state->token_type) < 0)
    return -1;
  PyObject* kinds = PyTuple_New(ZELK_TOKEN_ERROR - ZELK_TOKEN_NUM + 1);
  if (kinds == nullptr) return -1;
  for (int k = ZELK_TOKEN_NUM; k <= ZELK_TOKEN_ERROR; ++k) {
    std::string name(zelk::token_kind_name(static_cast<zelk_token_kind>(k)));
    state->kind_names[k] = PyUnicode_InternFromString(name.c_str());
    if (state->kind_names[k] == nullptr) {
      Py_DECREF(kinds);
      return -1;
    }
    PyTuple_SetItem(kinds, k - ZELK_TOKEN_NUM, Py_NewRef(state->kind_names[k]));
  }
  if (PyModule_AddObject(module, "KINDS", kinds) < 0) {
    Py_DECREF(kinds);
    return -1;
  }
  return 0;
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState* state = state_of_module(module);
  if (state == nullptr) return 0;
  Py_VISIT(state->translator_type);
  Py_VISIT(state->reader_type);
  Py_VISIT(state->token_type);
  return 0;
}

int module_clear(PyObject* module) {
  ModuleState* state = state_of_module(module);
  if (state == nullptr) return 0;
  Py_CLEAR(state->translator_type);
  Py_CLEAR(state->reader_type);
  Py_CLEAR(state->token_type);
  for (PyObject*& name : state->kind_names) Py_CLEAR(name);
  return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#if defined(Py_mod_multiple_interpreters)
                                   {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
#if defined(Py_mod_gil)
                                   // Safe without the GIL: each object lets one caller in at a time
                                   // (InUse), and the module's state is written only by its exec.
                                   {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
                                   {0, nullptr}};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zelk._zelk",   "The primitives of the zelk package, on bytes.",
    sizeof(ModuleState),   module_methods, module_slots,
    module_traverse,       module_clear,   module_free};

}  // namespace

PyMODINIT_FUNC PyInit__zelk(void) { return PyModuleDef_Init(&module_def); }
