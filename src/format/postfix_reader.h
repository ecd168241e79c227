// Reading the postfix stream back: the bytes a translation writes to its
// output, pushed in pieces of any size, turned into the tokens of
// zelk/zelk.h's zelk_token. The spellings are output_format.h's.
//
// What is a token. At each token boundary the next bytes decide:
//
//   NUM[n]          n a number zelk prints (zelk/zelk.h says which):
//                   d.dddddde±dd of a float, Inf, or prefix minus's factor
//   STR[t] QSTR[t]  t any bytes, every `]` doubled; it ends at the first `]`
//                   not followed by another, which is why the token is handed
//                   over only once the byte after it (or the end) is in
//   VAR[name]       name: a letter or `_`, then letters, digits and `_`
//   EXEC[name,n]    name as above, or `:` and one (the built-in operations);
//                   n a decimal int
//   =>name          name as above, up to the first byte that is not a name's
//                   (also handed over once that byte, or the end, is in)
//   "\n"            the end of a statement
//   ERROR[l: m]     l a decimal int, m any bytes but `]` and a newline
//
// zelk writes nothing else between its tokens (a backslash in a
// double-quoted literal stays in the STR with the byte after it, a newline
// too), so bytes at a boundary that do not begin one of the spellings above
// are an error at the boundary, "expected a token": at once, at the first
// byte that parts from every spelling, or at the end of the stream when it
// cuts a spelling short.
//
// The reader checks each token's form, not the order of the tokens: a
// stream made of well-formed tokens is read whatever their order. Writing
// the tokens back with append_token gives the bytes read, byte for byte.
#ifndef ZELK_FORMAT_POSTFIX_READER_H_
#define ZELK_FORMAT_POSTFIX_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelk/zelk.h"

namespace zelk {

class PostfixReader {
 public:
  // Tokens go to `on_token` with `context`; its return value is that of
  // zelk_token_fn.
  PostfixReader(zelk_token_fn* on_token, void* context) : on_token_(on_token), context_(context) {}

  // Reads the next bytes of the stream and hands over every token they
  // complete. Returns true once reading has ended (an error, or the callback
  // asked to stop); bytes fed after that are ignored. Throws std::bad_alloc
  // when a token cut by the end of a piece cannot be held.
  bool feed(const char* bytes, std::size_t length);
  // The end of the stream: the token in progress is completed, or is an
  // error. Returns true when the stream ended in error (or had ended so
  // before).
  bool finish();

  // From inside the callback: the reading ends once it returns, as if it
  // had asked to stop.
  void stop() { stopped_ = true; }

  // What was expected where the stream went wrong, or nullptr.
  const char* error() const { return error_; }
  // The offset of the first byte that could not be read (0 without error).
  unsigned long long error_offset() const { return error_offset_; }
  // The number of bytes fed and read so far.
  unsigned long long offset() const { return base_offset_; }

 private:
  enum class Step { kToken, kMore, kBad };
  // Reads the token at the start of [p, end). `at_end` says the stream ends
  // at `end`. On kToken, fills token_ and sets `*next` past it; on kMore,
  // the token goes on past `end`, and `scanned` (kept between the calls for
  // one token) says how far its bytes have been looked through, so that a
  // token fed a byte at a time is not read again from its start each time;
  // on kBad, sets error_ and `*next` at the byte that could not be read.
  Step read_token(const char* p, const char* end, bool at_end, std::size_t& scanned, const char** next);
  // The token read_token has found the spelling of, and what it reads it
  // with: [p, end), the first byte after the spelling, the first not yet
  // looked through (body, or more where a cut token was measured before).
  struct Span {
    const char* p;
    const char* body;
    const char* from;
    const char* end;
    bool at_end;
    std::size_t& scanned;
    const char** next;
  };
  // One a kind, each as read_token returns (token_.kind is set).
  Step read_number(const Span& s);
  Step read_literal(const Span& s);  // STR and QSTR
  Step read_var(const Span& s);
  Step read_call(const Span& s);
  Step read_error(const Span& s);
  Step read_assign(const Span& s);
  // The text of a bracketed token: a run of the bytes `bit` allows, at most
  // `longest`, up to its `]`, which `close` is set at; `bad_byte` is the
  // error at any other byte.
  Step read_bracketed(const Span& s, std::uint8_t bit, const char* bad_byte, std::size_t longest,
                      const char*& close);
  // Sets error_ to `expected` and `*s.next` to `at`: kBad.
  Step bad(const Span& s, const char* expected, const char* at);
  // Hands token_, `size` bytes from base_offset_, to the callback; true
  // when it asked to stop.
  bool deliver(std::size_t size);
  bool fail(unsigned long long offset);

  zelk_token_fn* on_token_;
  void* context_;
  zelk_token token_{};
  bool ended_ = false;
  bool stopped_ = false;
  const char* error_ = nullptr;
  unsigned long long error_offset_ = 0;
  // The stream offset of the first byte not yet read (that of pending_'s
  // first byte while it holds one).
  unsigned long long base_offset_ = 0;
  // A token that the end of a piece cut, and how far it has been scanned.
  std::string pending_;
  std::size_t pending_scanned_ = 0;
  // A literal's text with its doubled `]` undone.
  std::string unescaped_;
};

// Appends `token` to `out` as zelk writes it: the inverse of the reader.
void append_token(std::string& out, const zelk_token& token);

// The spelling of a token kind, as the Python package names it: "NUM",
// "STR", ..., "ERROR"; "?" for a value outside the enumeration.
std::string_view token_kind_name(zelk_token_kind kind);

}  // namespace zelk

#endif  // ZELK_FORMAT_POSTFIX_READER_H_
