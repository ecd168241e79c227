/* Embedding interface of the zelk translator: statements of the infix
 * expression language in, the postfix token stream out.
 *
 * From C (C99 or later), a translator that is pushed its input in pieces:
 *
 *   zelk_translator *t = zelk_translator_new(1, write_out, write_err, ctx);
 *   zelk_translator_feed(t, "x = f(a", 7);
 *   zelk_translator_feed(t, ", 2)\n", 5);  // write_out gets the line
 *   int status = zelk_translator_finish(t);
 *   zelk_translator_free(t);
 *
 * From C++ (C++20), the same as zelk::Translator, and whole translations:
 *
 *   zelk::Translation t = zelk::translate("x = f(a, 2)\n");
 *   // t.output == "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n"
 *
 * Each translator, and each call of translate, is one independent
 * translation with its own names, literals and line count; translations in
 * different threads, or interleaved, do not disturb each other. One
 * translator is used by one thread at a time.
 *
 * The version, from C as from C++: ZELK_VERSION_MAJOR, ZELK_VERSION_MINOR
 * and ZELK_VERSION_PATCH (numbers, for #if), ZELK_VERSION_STRING
 * ("major.minor.patch"), from zelk/version.h, which this header includes.
 */
#ifndef ZELK_ZELK_H_
#define ZELK_ZELK_H_

#include <stddef.h>

#include "zelk/version.h"

/* What the library exports; everything else in it is hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define ZELK_API __attribute__((visibility("default")))
#else
#define ZELK_API
#endif

/* The C functions throw nothing, which C++ callers may rely on. */
#ifdef __cplusplus
#define ZELK_NOEXCEPT noexcept
#else
#define ZELK_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zelk_translator zelk_translator;

/* Receives output bytes; returns 0, or an errno value when the write
 * failed. The bytes are the next piece of the stream, of any length (never
 * 0): a piece may end anywhere, in the middle of a token or a line, and a
 * line may come in several pieces; they are not NUL-terminated, and they
 * are valid only during the call (copy what is to be kept).
 *
 * A sink must not call feed or finish on its own translator (another
 * translator is fine): such a call is refused, returns ZELK_REENTERED and
 * changes nothing, and the translation goes on as if it had not been made.
 * It may call zelk_translator_accepted, and zelk_translator_free, which
 * frees the translator once the call that called the sink has returned. */
typedef int zelk_write_fn(void* context, const char* bytes, size_t length);

/* What feed and finish, of a translator or of a reader, return when called
 * from inside its own sink or callback; distinct from every value they
 * return otherwise. */
#define ZELK_REENTERED (-1)

/* A new translation. `first_line` is the number that diagnostics give to the
 * first line. `out` receives what the program writes to standard output,
 * `err` what it writes to standard error (either may be NULL: the bytes are
 * dropped); both are called with `context`. Returns NULL when memory cannot
 * be had. */
ZELK_API zelk_translator* zelk_translator_new(int first_line, zelk_write_fn* out, zelk_write_fn* err,
                                              void* context) ZELK_NOEXCEPT;

/* Translates the next `length` bytes of the input (any number, 0 included;
 * `bytes` may be NULL when `length` is 0). Never waits for more input: a
 * token cut off by the end of the bytes is kept and completed by the next
 * call. Before it returns, everything translated so far has been handed to
 * `out`. Returns 0 while the translation goes on and 1 once it has ended (a
 * syntax error, a failed write or a fatal condition); bytes fed after the
 * end are ignored. From inside one of t's sinks: ZELK_REENTERED, and the
 * bytes are not taken. */
ZELK_API int zelk_translator_feed(zelk_translator* t, const char* bytes, size_t length) ZELK_NOEXCEPT;

/* The end of the input: the last token is completed and the translation
 * ends. Returns the exit status the program would end with: 1, or 2 after a
 * fatal error or a failed write. Called again, it returns the same. From
 * inside one of t's sinks: ZELK_REENTERED, and the translation does not
 * end. */
ZELK_API int zelk_translator_finish(zelk_translator* t) ZELK_NOEXCEPT;

/* 1 once finish has translated the whole input without an error, else 0. */
ZELK_API int zelk_translator_accepted(const zelk_translator* t) ZELK_NOEXCEPT;

/* Where a translation stopped.
 *
 * After a syntax error, a parse-stack overflow or a fatal condition of the
 * scanner (the input could not be read or held), zelk_translator_error
 * says where: the line the diagnostic prints, and the token at which the
 * parse stopped, in bytes of the input from its first byte fed. Offsets
 * are those of the whole input, however it was cut into pieces. */
typedef enum zelk_error_kind {
  ZELK_ERROR_NONE = 0,
  ZELK_ERROR_SYNTAX,         /* "syntax error" */
  ZELK_ERROR_STACK_OVERFLOW, /* "yacc stack overflow" */
  ZELK_ERROR_FATAL           /* the scanner's fatal message; exit status 2 */
} zelk_error_kind;

/* What the scanner passed over in the statement that holds the error,
 * before the error's token: each explains a line number that differs from
 * the physical line, or a byte that is in no token. */
typedef enum zelk_note_kind {
  ZELK_NOTE_COMMENT_JOIN = 1, /* a comment, which took its newline: its line is joined to the next */
  ZELK_NOTE_CONTINUATION,     /* a backslash-newline */
  ZELK_NOTE_SKIPPED           /* bytes that no token takes, such as `@` or a carriage return */
} zelk_note_kind;

typedef struct zelk_note {
  zelk_note_kind kind;
  unsigned long long offset; /* in the input */
  unsigned long long length; /* in bytes */
} zelk_note;

typedef struct zelk_error {
  zelk_error_kind kind;
  int line; /* as the diagnostic prints it (the first line's number counts) */
  /* The token at which the parse stopped: its first byte and its length
   * (a double-quoted literal from its opening quote to its closing one).
   * At the end of the input, also inside a literal left open, the offset
   * is the input's length and the length 0. For a fatal condition, the
   * end of the bytes read before it, length 0. */
  unsigned long long offset;
  unsigned long long length;
  /* 1 + the bytes from the start of the physical line that holds
   * `offset` (after the last newline byte before it, wherever that is). */
  unsigned long long column;
  /* The token's text as the diagnostic shows it (a NEWLINE's is a newline;
   * a double-quoted literal's lacks its opening quote; empty at the end of
   * the input and for a fatal condition); not NUL-terminated. */
  const char* text;
  size_t text_length;
  const char* message;    /* NUL-terminated: "syntax error", "yacc stack overflow", or the fatal message */
  const zelk_note* notes; /* in input order; at most 256 */
  size_t note_count;
} zelk_error;

/* 1 and fills `*error` once the translation has ended at one of the errors
 * above; otherwise (it goes on, it translated everything, a write failed,
 * or memory for the error's facts could not be had) 0, with `error->kind`
 * ZELK_ERROR_NONE and the rest zeroed. The pointers stay valid until the
 * translator is freed. */
ZELK_API int zelk_translator_error(const zelk_translator* t, zelk_error* error) ZELK_NOEXCEPT;

/* Which input token each output token was printed for: an operand's
 * number, literal (with its quotes) or name; an operator's token (both
 * tokens of a prefix minus, "NUM[-1.000000e+00]" and "EXEC[:mul,2]", come
 * from its `-`); a call's name (the `f` of `a.f`); the target of "=>x";
 * the NEWLINE of a statement's "\n"; the error's token for "ERROR[...]"
 * (length 0 at the end of the input). Offsets are bytes from the first
 * byte of the output and of the input. */
typedef struct zelk_span {
  unsigned long long output_offset;
  unsigned long long output_length;
  unsigned long long input_offset;
  unsigned long long input_length;
} zelk_span;

/* Told of each output token's span, in output order, as soon as the token
 * is printed (its bytes may reach `out` later); returns 0, or an errno
 * value to end the translation as a failed write does. Called with the
 * translator's context. */
typedef int zelk_span_fn(void* context, const zelk_span* span);

/* Before the first feed: from now on `on_span` is told of the span of
 * every output token. The spans come from the exact parser alone, which
 * takes longer than the translation without them. Returns 0, or -1
 * (nothing changes) after a feed or finish, from inside a sink, or when
 * called before. */
ZELK_API int zelk_translator_spans(zelk_translator* t, zelk_span_fn* on_span) ZELK_NOEXCEPT;

/* Frees the translator (NULL is allowed). Nothing more is written. From
 * inside one of t's sinks, the sinks are not called again, and t is freed
 * once the feed or finish that called the sink has returned (with its
 * result as if the sinks had taken every byte): t must not be used after
 * that call. */
ZELK_API void zelk_translator_free(zelk_translator* t) ZELK_NOEXCEPT;

/* The library's version, "major.minor.patch". */
ZELK_API const char* zelk_version(void) ZELK_NOEXCEPT;

/* Reading the postfix stream back.
 *
 * A reader is pushed the bytes of a translation's output (what `out`
 * receives, or what the program writes to standard output) in pieces of any
 * size, and hands each token to a callback once its last byte has been fed;
 * a literal and an assignment, whose end shows only at the byte after them,
 * once that byte has been fed too, or at zelk_reader_finish. How the bytes
 * are cut into pieces changes nothing in the tokens. Writing the tokens
 * back in zelk's format gives the bytes read, byte for byte:
 *
 *   NUM  "NUM[" text "]"        STR   "STR[" text, each ']' doubled, "]"
 *   VAR  "VAR[" text "]"        QSTR  "QSTR[" text, each ']' doubled, "]"
 *   EXEC "EXEC[" text "," count "]"
 *   ASSIGN "=>" text            END   "\n"
 *   ERROR "ERROR[" line ": " text "]"
 *
 * zelk writes nothing else: bytes at a token's start that do not begin one
 * of these spellings are an error at that start, "expected a token", known
 * as soon as they part from every spelling (or at the end of the stream).
 * The reader checks each token's form (a name is a letter or '_' and then
 * letters, digits and '_', or in EXEC also ':' and one such; counts and
 * lines are ints as "%d" prints them), not the order of the tokens. A
 * number is one that zelk prints: it rounds every number to single
 * precision, and never makes one negative, so a number is "%e" of a float
 * that is not negative (denormals too: "1.401298e-45" is the smallest one,
 * and "1.000000e-45" no number), "Inf" for one too large, or
 * "-1.000000e+00", what zelk writes for a prefix minus; not "-Inf", not a
 * minus zero.
 *
 *   int on_token(void *ctx, const zelk_token *t) {
 *     if (t->kind == ZELK_TOKEN_ASSIGN) printf("%.*s\n", (int)t->length, t->text);
 *     return 0;
 *   }
 *   zelk_reader *r = zelk_reader_new(on_token, NULL);
 *   zelk_reader_feed(r, "VAR[a]=>", 8);
 *   zelk_reader_feed(r, "x\n", 2);     // on_token gets VAR, ASSIGN, END
 *   if (zelk_reader_finish(r)) fprintf(stderr, "%s\n", zelk_reader_error(r, NULL));
 *   zelk_reader_free(r);
 */
typedef struct zelk_reader zelk_reader;

typedef enum zelk_token_kind {
  ZELK_TOKEN_NUM = 1, /* NUM[2.000000e+00]: `text` as printed, `value` */
  ZELK_TOKEN_STR,     /* STR[...]: a double-quoted literal; `text` with "]]" undone */
  ZELK_TOKEN_QSTR,    /* QSTR[...]: a single-quoted literal; `text` with "]]" undone */
  ZELK_TOKEN_VAR,     /* VAR[name]: `text` is the name */
  ZELK_TOKEN_EXEC,    /* EXEC[name,n]: `text` is the name, `count` is n */
  ZELK_TOKEN_ASSIGN,  /* =>name: `text` is the name */
  ZELK_TOKEN_END,     /* the newline that ends a statement; `text` is "\n" */
  ZELK_TOKEN_ERROR    /* ERROR[line: message]: `line`, and `text` is the message */
} zelk_token_kind;

typedef struct zelk_token {
  zelk_token_kind kind;
  /* The token's text as said at each kind; not NUL-terminated, and valid
   * only during the callback. */
  const char* text;
  size_t length;
  double value;              /* NUM: the double nearest the text (HUGE_VAL for Inf); else 0 */
  int count;                 /* EXEC: the operand count; else 0 */
  int line;                  /* ERROR: the line number; else 0 */
  unsigned long long offset; /* where the token's first byte is in the stream */
} zelk_token;

/* Receives one token; returns 0 to go on, anything else to stop reading
 * (the feed then returns 1, with no error set). It must not call feed or
 * finish on its own reader: such a call is refused, returns ZELK_REENTERED
 * and changes nothing. It may call zelk_reader_error, and zelk_reader_free,
 * which stops the reading and frees the reader once the call that called
 * the callback has returned. */
typedef int zelk_token_fn(void* context, const zelk_token* token);

/* A new reader that hands tokens to `on_token` with `context`. Returns NULL
 * when memory cannot be had. */
ZELK_API zelk_reader* zelk_reader_new(zelk_token_fn* on_token, void* context) ZELK_NOEXCEPT;

/* Reads the next `length` bytes of the stream (any number, 0 included;
 * `bytes` may be NULL when `length` is 0). Returns 0 while reading goes on,
 * 1 once it has ended: at bytes zelk could not have written (see
 * zelk_reader_error), when memory for a token cut by the end of the bytes
 * cannot be had (an error too), or when the callback asked to stop. Bytes
 * fed after the end are ignored. */
ZELK_API int zelk_reader_feed(zelk_reader* r, const char* bytes, size_t length) ZELK_NOEXCEPT;

/* The end of the stream: the token in progress is completed and handed
 * over. Returns 0 when the stream ended where zelk's output may end (or the
 * callback had asked to stop), 1 otherwise (inside a token, say), with the
 * error set. Called again, it returns the same. */
ZELK_API int zelk_reader_finish(zelk_reader* r) ZELK_NOEXCEPT;

/* What was expected where the stream went wrong, such as "expected a
 * token", or NULL when nothing went wrong. When `offset` is not NULL, it
 * receives the offset of the first byte that could not be read (the end of
 * the stream for a token that it cut off), 0 when nothing went wrong. */
ZELK_API const char* zelk_reader_error(const zelk_reader* r, unsigned long long* offset) ZELK_NOEXCEPT;

/* Frees the reader (NULL is allowed). From inside r's callback, no token is
 * handed over after it, and r is freed once the feed or finish that called
 * the callback has returned: r must not be used after that call. */
ZELK_API void zelk_reader_free(zelk_reader* r) ZELK_NOEXCEPT;

#ifdef __cplusplus
}  // extern "C"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelk {

inline constexpr std::string_view kVersion = ZELK_VERSION_STRING;

// What the scanner passed over before an error's token (zelk_note).
struct ErrorNote {
  enum class Kind { kCommentJoin = ZELK_NOTE_COMMENT_JOIN, kContinuation, kSkipped };
  Kind kind = Kind::kSkipped;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ErrorNote&) const = default;
};

// Where a translation stopped: the fields of zelk_error.
struct Error {
  enum class Kind { kSyntax = ZELK_ERROR_SYNTAX, kStackOverflow, kFatal };
  Kind kind = Kind::kSyntax;
  int line = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t column = 0;
  std::string text;
  std::string message;
  std::vector<ErrorNote> notes;
  bool operator==(const Error&) const = default;

  // From what zelk_translator_error filled in.
  static Error from(const zelk_error& e) {
    Error r;
    r.kind = static_cast<Kind>(e.kind);
    r.line = e.line;
    r.offset = e.offset;
    r.length = e.length;
    r.column = e.column;
    r.text.assign(e.text, e.text_length);
    r.message = e.message;
    r.notes.reserve(e.note_count);
    for (std::size_t i = 0; i < e.note_count; ++i)
      r.notes.push_back(
          {static_cast<ErrorNote::Kind>(e.notes[i].kind), e.notes[i].offset, e.notes[i].length});
    return r;
  }
};

// An output token's span (zelk_span).
using Span = zelk_span;

struct Translation {
  std::string output;       // what the program writes to standard output
  std::string diagnostics;  // what it writes to standard error
  // 1 after a translation that reached its end, with or without a syntax
  // error; 2 after a fatal error (the input could not be read or held).
  int exit_status = 1;
  bool accepted = false;  // the whole input was translated without error
  // Where it stopped, as zelk_translator_error says.
  std::optional<Error> error;
  // With Options::spans: each output token's span, in output order.
  std::vector<Span> spans;
};

// How a translation runs. The result is the same whatever these say, but
// for the numbering of lines.
struct Options {
  int first_line = 1;  // the number that diagnostics give to the first line
  // Threads for an input that can be read at any offset (a string, a
  // regular file) and is large enough to gain from them, or a pipe or a
  // FIFO that translate_stream reads: 1 translates on the calling thread
  // alone; 0 takes one for each processor the process may run on, and no
  // setting takes more. Threads that cannot be had are done without.
  unsigned threads = 1;
  // The size in bytes of the pieces that several threads cut the input
  // (or what a pipe holds) into; 0 chooses. When set, the input is cut
  // however short it is (tests use this to cut inputs into pieces of a few
  // bytes).
  std::size_t chunk_size = 0;
  // Whether translate_stream runs in a pipeline of programs, beside the
  // processes at the other ends of its pipes (the zelk program says so).
  // Then, when it translates a regular file on several threads into a pipe
  // `out`, it widens that pipe to 1 MiB (F_SETPIPE_SZ, where the system
  // allows), so that the reader takes the output in fewer reads; and with
  // `threads` 0 it leaves a processor to that reader, or to the writer of
  // `in` when `in` is a pipe. Otherwise `out` is left as it is and only the
  // calling thread, which writes the output, keeps a processor of its own.
  bool in_pipeline = false;
  // Whether translate() says each output token's span (Translation::spans;
  // zelk_span says what they are). The translation then runs on one thread
  // and without the fast path, so it takes longer.
  bool spans = false;
};

// Translates a whole input held in memory. `first_line` is the number that
// diagnostics give to the first line. On several threads (Options) each
// thread translates pieces of the input into memory of its own, and at the
// end they copy the pieces at once into the output, which is taken once,
// at its size.
ZELK_API Translation translate(std::string_view input, int first_line = 1);
ZELK_API Translation translate(std::string_view input, const Options& options);

// Translates `in` to `out` as the zelk program does: diagnostics and fatal
// messages go to `err`. `in` is read a line at a time when it is a terminal
// and in blocks otherwise; `out` is written a line at a time when it is a
// terminal and in blocks otherwise, and is flushed before the call returns.
// A read or write interrupted by a signal is retried. Returns the exit
// status: 1 after a translation that reached its end, 2 after a fatal
// error, including a failed write to `out`. When the translation stops at
// an error, `in` is left where the reads of one translation from its start
// would have left it. Bytes that `in` holds already (pushed back with
// ungetc, or read ahead into its buffer) are the input's first.
//
// What it does to the caller's descriptors and threads: a regular file
// `in` is read at offsets (pread), and `in` is then set where the reads of
// one translation would end. On more than one thread (Options::threads,
// once cut to the processors), a pipe or FIFO `in` is widened
// (F_SETPIPE_SZ, up to /proc/sys/fs/pipe-max-size as far as the system
// allows) and its bytes are copied with tee(2) before they are taken, so
// that after a stop the bytes left in it are those one translation leaves.
// `out` is widened only in a pipeline (Options::in_pipeline). Threads are
// started within the call and ended before it returns; `out` and `err`
// are written from the calling thread alone.
ZELK_API int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, int first_line = 1);
ZELK_API int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, const Options& options);

// The push translator of zelk_translator_new, owning it. The sinks are any
// callables taking a std::string_view; one that returns an int reports a
// failed write by returning an errno value, one that returns nothing never
// fails. An exception from a sink counts as a failed write (EIO) and is
// thrown again from the feed() or finish() during which it happened.
// feed() and finish() called from inside one of the translator's own sinks
// throw std::logic_error and change nothing (which, let out of the sink,
// counts as a failed write like any exception); a Translator is not to be
// destroyed from inside its sinks.
//
//   std::string out;
//   zelk::Translator t([&](std::string_view s) { out += s; },
//                      [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
//   t.feed("x = f(a");
//   t.feed(", 2)\n");   // out == "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n"
//   int status = t.finish();
class Translator {
 public:
  // Throws std::bad_alloc when memory cannot be had.
  template <class Out, class Err>
  Translator(Out out, Err err, int first_line = 1)
      : sinks_(new Sinks{wrap(std::move(out)), wrap(std::move(err)), nullptr, nullptr}),
        translator_(zelk_translator_new(first_line, &Sinks::write_out, &Sinks::write_err, sinks_.get())) {
    if (!translator_) throw std::bad_alloc();
  }

  // True once the translation has ended; later input is ignored.
  bool feed(std::string_view bytes) {
    int ended = zelk_translator_feed(translator_.get(), bytes.data(), bytes.size());
    if (ended == ZELK_REENTERED) refuse();
    rethrow();
    return ended != 0;
  }
  // The exit status, 1 or 2.
  int finish() {
    int status = zelk_translator_finish(translator_.get());
    if (status == ZELK_REENTERED) refuse();
    rethrow();
    return status;
  }
  bool accepted() const { return zelk_translator_accepted(translator_.get()) != 0; }
  // Before the first feed: `on_span`, any callable taking a const Span&, is
  // told of every output token's span from now on (zelk_translator_spans;
  // an exception from it counts as a failed write, as from a sink). False,
  // with nothing changed, after a feed or finish or a first call.
  template <class OnSpan>
  bool spans(OnSpan on_span) {
    if (sinks_->span) return false;
    sinks_->span = [f = std::move(on_span)](const Span& s) mutable { f(s); };
    if (zelk_translator_spans(translator_.get(), &Sinks::add_span) == 0) return true;
    sinks_->span = nullptr;
    return false;
  }
  // Where the translation stopped, once it has stopped at an error
  // (zelk_translator_error).
  std::optional<Error> error() const {
    zelk_error e;
    if (zelk_translator_error(translator_.get(), &e) == 0) return std::nullopt;
    return Error::from(e);
  }

 private:
  using Sink = std::function<int(std::string_view)>;
  struct Sinks {
    Sink out, err;
    std::exception_ptr thrown;
    std::function<void(const Span&)> span;
    static int add_span(void* c, const zelk_span* span) {
      auto* s = static_cast<Sinks*>(c);
      try {
        s->span(*span);
        return 0;
      } catch (...) {
        if (!s->thrown) s->thrown = std::current_exception();
        return EIO;
      }
    }
    static int write(Sinks* s, const Sink& sink, const char* bytes, std::size_t length) noexcept {
      try {
        return sink(std::string_view(bytes, length));
      } catch (...) {
        if (!s->thrown) s->thrown = std::current_exception();
        return EIO;
      }
    }
    static int write_out(void* c, const char* b, std::size_t n) {
      auto* s = static_cast<Sinks*>(c);
      return write(s, s->out, b, n);
    }
    static int write_err(void* c, const char* b, std::size_t n) {
      auto* s = static_cast<Sinks*>(c);
      return write(s, s->err, b, n);
    }
  };
  struct Free {
    void operator()(zelk_translator* t) const { zelk_translator_free(t); }
  };

  template <class F>
  static Sink wrap(F f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, std::string_view>>) {
      return [f = std::move(f)](std::string_view s) mutable {
        f(s);
        return 0;
      };
    } else {
      return [f = std::move(f)](std::string_view s) mutable { return static_cast<int>(f(s)); };
    }
  }
  [[noreturn]] static void refuse() {
    throw std::logic_error("zelk::Translator called from inside one of its own sinks");
  }
  void rethrow() {
    if (sinks_->thrown) std::rethrow_exception(std::exchange(sinks_->thrown, nullptr));
  }

  std::unique_ptr<Sinks> sinks_;  // first: the translator refers to it
  std::unique_ptr<zelk_translator, Free> translator_;
};

// The reader of zelk_reader_new, owning it. `on_token` is any callable
// taking a const zelk_token&; one that returns a bool or an int stops the
// reading by returning true (nonzero), one that returns nothing never does.
// An exception from it stops the reading and is thrown again from the
// feed() or finish() during which it happened. feed() and finish() called
// from inside the callback throw std::logic_error and change nothing (which,
// let out of the callback, stops the reading like any exception); a Reader
// is not to be destroyed from inside its callback.
//
//   std::vector<std::string> assigned;
//   zelk::Reader r([&](const zelk_token& t) {
//     if (t.kind == ZELK_TOKEN_ASSIGN) assigned.emplace_back(t.text, t.length);
//   });
//   r.feed(zelk::translate("x = 1\n").output);
//   if (r.finish()) throw std::runtime_error(r.error());
class Reader {
 public:
  // Throws std::bad_alloc when memory cannot be had.
  template <class OnToken>
  explicit Reader(OnToken on_token)
      : callback_(new Callback{wrap(std::move(on_token)), nullptr}),
        reader_(zelk_reader_new(&Callback::call, callback_.get())) {
    if (!reader_) throw std::bad_alloc();
  }

  // True once reading has ended (an error, or the callback stopped it).
  bool feed(std::string_view bytes) {
    int ended = zelk_reader_feed(reader_.get(), bytes.data(), bytes.size());
    if (ended == ZELK_REENTERED) refuse();
    rethrow();
    return ended != 0;
  }
  // True when the stream ended in error.
  bool finish() {
    int failed = zelk_reader_finish(reader_.get());
    if (failed == ZELK_REENTERED) refuse();
    rethrow();
    return failed != 0;
  }
  // What was expected where the stream went wrong, or nullptr; `offset`
  // receives where.
  const char* error(unsigned long long* offset = nullptr) const {
    return zelk_reader_error(reader_.get(), offset);
  }

 private:
  using Function = std::function<int(const zelk_token&)>;
  struct Callback {
    Function function;
    std::exception_ptr thrown;
    static int call(void* c, const zelk_token* t) noexcept {
      auto* self = static_cast<Callback*>(c);
      try {
        return self->function(*t);
      } catch (...) {
        self->thrown = std::current_exception();
        return 1;
      }
    }
  };
  struct Free {
    void operator()(zelk_reader* r) const { zelk_reader_free(r); }
  };

  template <class F>
  static Function wrap(F f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const zelk_token&>>) {
      return [f = std::move(f)](const zelk_token& t) mutable {
        f(t);
        return 0;
      };
    } else {
      return [f = std::move(f)](const zelk_token& t) mutable { return f(t) ? 1 : 0; };
    }
  }
  [[noreturn]] static void refuse() {
    throw std::logic_error("zelk::Reader called from inside its own callback");
  }
  void rethrow() {
    if (callback_->thrown) std::rethrow_exception(std::exchange(callback_->thrown, nullptr));
  }

  std::unique_ptr<Callback> callback_;  // first: the reader refers to it
  std::unique_ptr<zelk_reader, Free> reader_;
};

}  // namespace zelk

#endif  // __cplusplus

#endif  // ZELK_ZELK_H_
