// The scanner: turns the bytes of one input source into tokens, counts
// lines, interns names and stores string literals.
#ifndef ZELK_SCANNER_SCANNER_H_
#define ZELK_SCANNER_SCANNER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/input_buffer.h"
#include "scanner/literal_table.h"
#include "scanner/name_table.h"
#include "scanner/token_kind.h"

namespace zelk {

// The value of a token: `number` for NUMBER, `slot` (a LiteralTable slot)
// for STRING and QSTRING, `entry` for IDENT. Other kinds leave it untouched.
union TokenValue {
  double number;
  std::uint32_t slot;
  NameEntry* entry;
};

// Decides where a scanner over part of a larger input stops: at the end of
// a statement, at a NEWLINE token whose newline lies at or past limit().
class NewlineStop {
 public:
  virtual ~NewlineStop() = default;
  std::uint64_t limit() const { return limit_; }
  // Asked at each NEWLINE token from limit() on, with the offset of its
  // newline from the scanner's first byte: true to end the input after it;
  // otherwise the limit may be moved further on. It may throw to abandon
  // the whole run (the parallel run's regions do): the exception passes
  // out of next_token(), Parser::parse() and TranslationRun::step()
  // unchanged, and the scanner, the parser and the run are then only to be
  // destroyed.
  virtual bool stop_after(std::uint64_t newline_offset) = 0;

 protected:
  std::uint64_t limit_ = UINT64_MAX;
};

// What the scanner passed over between two tokens that explains a line
// number or a column: a comment, which takes its newline and so joins its
// line to the next; a backslash-newline; bytes that no token takes (a run
// of them next to each other is one note). Blanks are not noted.
struct ScanNote {
  enum class Kind : std::uint8_t { kCommentJoin = 1, kContinuation, kSkipped };
  Kind kind;
  std::uint64_t offset;  // from the scanner's first byte
  std::uint64_t length;
  bool operator==(const ScanNote&) const = default;
};

// Where a translation stopped and why, as the diagnostic shows it, with
// offsets from the scanner's first byte.
struct ErrorPlace {
  enum class Kind : std::uint8_t { kSyntax = 1, kStackOverflow, kFatal };
  Kind kind = Kind::kSyntax;
  std::int32_t line = 0;  // as the diagnostic prints it
  // The token the parse stopped at: a double-quoted literal with both its
  // quotes; the end of the input (or of the bytes pushed so far) with
  // length 0 when there is none.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The first byte of the physical line that holds `offset`.
  std::uint64_t line_start = 0;
  std::string text;  // the token's text as the diagnostic shows it
  std::string message;
  // What the scanner passed over in the statement before the token, in
  // order; at most kMaxNotes.
  std::vector<ScanNote> notes;
  static constexpr std::size_t kMaxNotes = 256;
  bool operator==(const ErrorPlace&) const = default;
};

// A match that looked further than ReadRule::kShortMatchReach bytes after
// its first kept one, and so may have moved the ends of the reads that met
// it: that byte, and the last byte it looked at, from the scanner's first.
// Or, `statement`, a statement that met a read's end and that the fast
// path took whole, from its first byte to its newline, longer than a read:
// its long matches are those a scanner finds in it alone.
struct LongMatch {
  std::uint64_t kept_from;
  std::uint64_t last;
  bool statement = false;
  bool operator==(const LongMatch&) const = default;
};

class Scanner {
 public:
  // `first_line` is the number of the first input line; `reads`, where the
  // read rule stands at the first byte (ReadRule).
  Scanner(InputSource& source, std::int32_t first_line, ReadRule reads = {});

  // The next token's kind: a TokenKind code, END_OF_INPUT (0) when no byte
  // is left, or UNCLOSED_STRING when the input ends inside a double-quoted
  // literal. Not to be called again after either of those.
  //
  // When the source has no bytes for now (InputSource::Result::later), it
  // returns INPUT_PENDING instead, with an empty token_text(): the bytes of
  // a token in progress are kept, and so is how far its match has gone, and
  // the next call goes on from there, so a token pushed a byte at a time is
  // still matched in time linear in its length.
  //
  // The matcher reads no byte beyond what its rules need to decide the
  // match: a match that no further byte could lengthen (a newline, `(`, a
  // closed literal...) ends without a look at the byte after it. So a
  // NEWLINE token is complete as soon as its byte has been read, which is
  // what lets a terminal's typed line be translated before the next one.
  //
  // Throws ScannerFatal when the input cannot be read or held, and passes
  // on what the NewlineStop throws.
  int next_token();

  // The text of the token last returned, valid until the next call: the one
  // or two bytes of an operator, a number or name as written, one newline
  // for NEWLINE, the body and closing quote of a double-quoted literal (the
  // opening quote is not part of it), the whole of a single-quoted literal
  // with both quotes. Empty after END_OF_INPUT and UNCLOSED_STRING.
  std::string_view token_text() const { return token_text_; }
  const TokenValue& token_value() const { return token_value_; }

  // The number of the current line: the first line's number plus every
  // newline counted so far. A NEWLINE token's newline is counted before the
  // token is returned, and so is the newline that ends a comment or a line
  // continuation; a newline inside a literal is not. Past 2147483647 it
  // wraps to -2147483648.
  std::int32_t line_number() const { return line_number_; }

  // The bytes that no match has taken, up to the end of those buffered; the
  // buffer's two 0 end marks and its slack follow them.
  const unsigned char* unscanned() const { return buffer_.data() + position_; }
  const unsigned char* unscanned_end() const { return buffer_.data() + buffer_.count(); }

  // Another reader found that the statement at the scanner's position runs
  // past the bytes buffered, every byte before their end being such that
  // this scanner would go on to read the next ones: this reads them now,
  // keeping the statement's bytes, and returns whether any came. It does so
  // only where nothing observable can change: a source for which reading
  // sooner is unseen, no match waiting for pushed bytes, and a short rest,
  // so that the read asks for as much as the scanner's own would. Where it
  // does not, or the read fails (which then fails again when the scanner
  // reads), it returns false and nothing has changed for the scanner.
  bool read_on_for_statement();

  // Takes the first `size` unscanned bytes, which another reader has found
  // to be statements, each ending with its NEWLINE token, with `lines`
  // counted newlines in all (those, and those of comments and
  // continuations): a stop applies as for the NEWLINE token of the last.
  void take_statement(std::size_t size, std::uint32_t lines) {
    position_ += size;
    // The statement that met the last read's end; the fast path takes it
    // alone after a read on. At most a read long, no match in it is long.
    if (measure_at_ != kNotMeasuring) [[unlikely]]
      measure_statement(size);
    previous_statement_start_ = statement_start_ = buffer_.offset() + position_;
    line_number_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(line_number_) + lines);
    after_newline_token();
  }

  // How many of the unscanned bytes statements may take before the stop
  // must be asked: take_statement() asks it after a statement that ends
  // past them, so a reader that takes statements in a row ends its row
  // there.
  std::size_t bytes_before_stop() const {
    std::uint64_t at = buffer_.offset() + position_;
    std::uint64_t limit = stop_->limit();
    if (limit <= at) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(limit - at, SIZE_MAX));
  }

  // From now on the input ends after the NEWLINE token that `stop` says;
  // next_token() then returns END_OF_INPUT without reading further.
  void stop_at_newline(NewlineStop& stop) { stop_ = &stop; }

  // Where the read rule stands after the reads so far.
  const ReadRule& read_rule() const { return buffer_.rule(); }

  // Every long match that a read's end met, in order (one may be listed
  // twice); nullptr when that is not known (memory to note one could not
  // be had). Nothing else moves where reads end: given where they stood at
  // the scanner's first byte, these tell where each ends
  // (ReadPoint::after_match). Reads change no token, so only a match that
  // meets a read's end is looked at, once a read.
  const std::vector<LongMatch>* long_matches() const {
    return long_matches_lost_ || measure_at_ != kNotMeasuring ? nullptr : &long_matches_;
  }

  NameTable& names() { return names_; }
  LiteralTable& literals() { return literals_; }

  // Where the token last returned lies, from the scanner's first byte: a
  // double-quoted literal from its opening quote; after END_OF_INPUT,
  // UNCLOSED_STRING or INPUT_PENDING, the end of the bytes read, length 0.
  // Right after next_token(), before another call.
  struct Place {
    std::uint64_t offset;
    std::uint64_t length;
  };
  Place token_place() const;
  // The error at the token last returned (as token_place()): its line, its
  // physical line's start and the notes of its statement. `at_token`
  // false (a fatal condition): at the end of the bytes read, with no text.
  // Throws std::bad_alloc.
  ErrorPlace error_place(ErrorPlace::Kind kind, std::string_view message, bool at_token = true) const;

 private:
  // With many names, a name's lookup waits on memory; this asks in advance
  // for the memory of the names in a block of newly read bytes, so that
  // their lookups overlap (NameTable::prefetch says what that gains). It
  // changes nothing else.
  void hint_names(const unsigned char* bytes, std::size_t size) const;
  // The buffer's refill, then the hint for the names in what it read.
  std::size_t refill(std::size_t keep_from, std::size_t kept);

  // A match in progress: its first byte, the byte it has reached, the end
  // of its longest accepted part, its state and the state accepted there.
  struct Match {
    const unsigned char* start;
    const unsigned char* p;
    const unsigned char* accepted_end;
    std::uint8_t state;
    std::uint8_t accepted;
  };
  // What the steps of next_token() say besides a token to return.
  static constexpr int kGoOn = -2;       // bytes came: the match goes on at m.p
  static constexpr int kTakeMatch = -3;  // the match has ended: take its longest accepted part
  static constexpr int kSkipped = -4;    // the match yields no token: match again after it

  // The steps of next_token(), a match at a time: match() runs the
  // automaton from the unscanned bytes past any blanks to the end of the
  // match, and returns kTakeMatch with the match in `m`, or a token to
  // return (an operator that no byte could lengthen, or what at_end_mark()
  // says where no bytes came). take_match() applies the action of the rule
  // that accepted `m`: the token, or kSkipped.
  int match(Match& m);
  int take_match(const Match& m);
  // The match `m` has met the end mark: refills, and moves `m` to where its
  // bytes are now (kGoOn); or, when no bytes come, what without_bytes()
  // says. Off the per-byte path, once per read.
  [[gnu::cold]] [[gnu::noinline]] int at_end_mark(Match& m);
  // No bytes came for `m`: suspends the match (INPUT_PENDING) where the
  // source may have more later, or ends the input (END_OF_INPUT,
  // UNCLOSED_STRING, or kTakeMatch for a match to take before the end).
  int without_bytes(const Match& m);

  // Whether a comment begun by the `#` at `start` runs to the end of the
  // input without a newline, as one that began at or before it did: then
  // its match would read to the end only to fall back to the `#` alone,
  // and the next `#` again, which made a run of them that nothing ends
  // take time quadratic in its length (80,000 of them, 1.9 s). Known only
  // once the input has ended, and taken only where the match would be
  // measured no more than the `#` alone is, so that nothing else changes.
  bool comment_runs_to_end(const unsigned char* start) const {
    return buffer_.offset() + static_cast<std::size_t>(start - buffer_.data()) >= comment_to_end_from_ &&
           measure_at_ == kNotMeasuring;
  }

  static constexpr std::uint64_t kNotMeasuring = UINT64_MAX;
  // The match from `start`, in `state` at `p` when it ended, is the first
  // to end at or after measure_at_ unless it ended before: notes it if it
  // is long.
  [[gnu::cold]] void measure(const unsigned char* start, const unsigned char* p, std::uint8_t state);
  // The same for statements of `size` bytes at position_, just taken.
  [[gnu::cold]] void measure_statement(std::size_t size);
  void note_long(const LongMatch& m);

  void count_line() {
    line_number_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(line_number_) + 1U);
  }

  // After each NEWLINE token, its newline just before position_: whether
  // the input ends there. One compare, unless the stop's limit is reached.
  void after_newline_token() {
    if (buffer_.offset() + position_ > stop_->limit()) [[unlikely]]
      check_stop();
  }
  void check_stop();
  // Notes what a match at [start, end) of the buffer passed over.
  [[gnu::cold]] void note(ScanNote::Kind kind, const unsigned char* start, const unsigned char* end);
  // The first byte of the physical line that holds `offset`, which is at
  // or before the end of the buffered bytes and at or after the first of
  // them less one.
  std::uint64_t line_start_of(std::uint64_t offset) const;

  InputBuffer buffer_;
  NewlineStop* stop_ = &never_;
  struct Never final : NewlineStop {
    bool stop_after(std::uint64_t) override { return false; }
  } never_;
  std::size_t position_ = 0;  // first byte in the buffer that no match has taken
  // A match that stopped at the end of the buffered bytes because the source
  // had none for now. Its bytes are all that is buffered, from index 0, and
  // position_ is their end: the next call meets the end mark at once, and
  // the end-mark path, which is off the per-byte path, takes up the match.
  struct Suspended {
    bool active = false;
    std::uint8_t state = 0;
    std::uint8_t accepted = 0;
    std::size_t accepted_length = 0;
  } suspended_;
  std::string_view token_text_;
  TokenValue token_value_{};
  std::int32_t line_number_;
  // Where the statement being read began (just past the newline of the
  // NEWLINE token before it), and where the one before it did: a NEWLINE
  // token that is the error's belongs to the statement it ends.
  std::uint64_t statement_start_ = 0;
  std::uint64_t previous_statement_start_ = 0;
  // The notes since statement_start_, and maybe of an earlier statement:
  // they are cleared at the first note of a later one.
  std::vector<ScanNote> notes_;
  // The end of the last read, until the match that met it has ended.
  std::uint64_t measure_at_ = kNotMeasuring;
  // The input has ended, and a comment begun here ran to its end: no byte
  // from here on is a newline. UINT64_MAX until then.
  std::uint64_t comment_to_end_from_ = UINT64_MAX;
  std::vector<LongMatch> long_matches_;
  bool long_matches_lost_ = false;
  NameTable names_;
  LiteralTable literals_;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_SCANNER_H_
