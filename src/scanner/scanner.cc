#include "scanner/scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <span>
#include <string>

#include "scanner/lexical_automaton.h"
#include "scanner/number_value.h"

namespace zelk {

using namespace lexical;

void Scanner::hint_names(const unsigned char* bytes, std::size_t size) const {
  // A name here is a run of name bytes after a byte that is not one, which
  // is what most are; a run inside a literal or a comment, or a name that
  // straddles the ends of `bytes`, only costs a useless fetch or saves none.
  constexpr std::size_t kGroup = 64;
  std::array<std::uint64_t, kGroup> hashes;
  std::size_t n = 0;
  // The bytes that keep a name going, from the automaton itself.
  const auto& in_name = kStayTables.stays[kStayTables.row[S_IDENT]];
  auto flush = [&] {
    names_.prefetch(std::span(hashes.data(), n));
    n = 0;
  };
  std::size_t i = 0;
  while (i < size) {
    if (in_name[bytes[i]] == 0) {
      ++i;
      continue;
    }
    std::size_t begin = i;
    while (i < size && in_name[bytes[i]] != 0) ++i;
    // A run that begins with a digit is a number, or a number and a name.
    if (kStartStep[bytes[begin]] != S_IDENT) continue;
    hashes[n++] =
        NameTable::hash_of(std::string_view(reinterpret_cast<const char*>(bytes + begin), i - begin));
    if (n == kGroup) flush();
  }
  flush();
}

void Scanner::check_stop() {
  if (stop_->stop_after(buffer_.offset() + position_ - 1)) buffer_.end_input_at(position_);
}

void Scanner::note(ScanNote::Kind kind, const unsigned char* start, const unsigned char* end) {
  const std::uint64_t offset = buffer_.offset() + static_cast<std::size_t>(start - buffer_.data());
  const auto length = static_cast<std::uint64_t>(end - start);
  if (!notes_.empty() && notes_.back().offset < statement_start_) notes_.clear();
  if (kind == ScanNote::Kind::kSkipped && !notes_.empty() && notes_.back().kind == kind &&
      notes_.back().offset + notes_.back().length == offset) {
    notes_.back().length += length;
    return;
  }
  if (notes_.size() == ErrorPlace::kMaxNotes) return;
  try {
    notes_.push_back({kind, offset, length});
  } catch (const std::bad_alloc&) {
    // A note is for a caller's message only; the translation goes on.
  }
}

void Scanner::measure(const unsigned char* start, const unsigned char* p, std::uint8_t state) {
  const std::uint64_t first = buffer_.offset() + static_cast<std::size_t>(start - buffer_.data());
  // A final state took its last byte; any other looked at p and stopped.
  const std::uint64_t last = first + static_cast<std::size_t>(p - start) - (state >= kFirstFinal ? 1 : 0);
  if (last < measure_at_) return;
  measure_at_ = kNotMeasuring;
  const std::uint64_t kept_from = first + (*start == '"' ? 1 : 0);
  if (last - kept_from > ReadRule::kShortMatchReach) note_long({kept_from, last});
}

void Scanner::measure_statement(std::size_t size) {
  measure_at_ = kNotMeasuring;
  const std::uint64_t end = buffer_.offset() + position_;
  if (size > ReadRule::kShortMatchReach + 1) note_long({end - size, end - 1, true});
}

void Scanner::note_long(const LongMatch& m) {
  try {
    long_matches_.push_back(m);
  } catch (const std::bad_alloc&) {
    long_matches_lost_ = true;
  }
}

Scanner::Place Scanner::token_place() const {
  const unsigned char* base = buffer_.data();
  if (token_text_.empty()) return {buffer_.offset() + position_, 0};
  auto at = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(token_text_.data()) - base);
  std::uint64_t length = token_text_.size();
  // Only a double-quoted literal's text ends with a double quote; its
  // opening quote is the byte before the text.
  if (token_text_.back() == '"') {
    --at;
    ++length;
  }
  return {buffer_.offset() + at, length};
}

std::uint64_t Scanner::line_start_of(std::uint64_t offset) const {
  const unsigned char* base = buffer_.data();
  std::uint64_t from = buffer_.offset();
  for (auto i = static_cast<std::size_t>(offset - from); i != 0; --i) {
    if (base[i - 1] == '\n') return from + i;
  }
  return buffer_.dropped_line_start();
}

ErrorPlace Scanner::error_place(ErrorPlace::Kind kind, std::string_view message, bool at_token) const {
  ErrorPlace e;
  e.kind = kind;
  e.line = line_number_;
  e.message = message;
  // A fatal condition may come in the middle of a refill, which has moved
  // the buffer but not yet the scanner's position: the end of the bytes
  // read is where it stands then.
  const Place place = at_token ? token_place() : Place{buffer_.offset() + buffer_.count(), 0};
  e.offset = place.offset;
  e.length = place.length;
  e.line_start = line_start_of(place.offset);
  if (at_token) e.text = token_text_;
  // A NEWLINE token moved the statement's start past itself.
  const bool at_newline = at_token && token_text_ == "\n";
  const std::uint64_t first = at_newline ? previous_statement_start_ : statement_start_;
  for (const ScanNote& n : notes_) {
    if (n.offset >= first && n.offset < place.offset) e.notes.push_back(n);
  }
  return e;
}

Scanner::Scanner(InputSource& source, std::int32_t first_line, ReadRule reads)
    : buffer_(source, reads), line_number_(first_line) {}

std::size_t Scanner::refill(std::size_t keep_from, std::size_t kept) {
  std::size_t got = buffer_.refill(keep_from, kept);
  if (got != 0 && names_.lookups_miss_cache()) hint_names(buffer_.data() + buffer_.count() - got, got);
  return got;
}

bool Scanner::read_on_for_statement() {
  // A rest of at most half a read, which the rule reads after in full, as
  // it does after the fewer bytes that the scanner's own refill would keep:
  // both reads are the whole kMaxRead, and neither grows the capacity.
  static_assert(ReadRule{}.whole_read_keep() >= InputBuffer::kMaxRead / 2);
  if (!buffer_.source().reads_ahead_unseen() || buffer_.at_end() || suspended_.active) return false;
  const std::size_t rest = buffer_.count() - position_;
  if (rest > InputBuffer::kMaxRead / 2 || rest > buffer_.rule().whole_read_keep()) return false;
  std::size_t got = 0;
  try {
    got = refill(position_, rest);
  } catch (const ScannerFatal&) {
    // The bytes were moved to the front before the read failed; the
    // scanner's own read meets the failure again.
    position_ = 0;
    return false;
  }
  position_ = 0;
  if (got != 0) measure_at_ = buffer_.offset() + rest;
  return got != 0;
}

int Scanner::at_end_mark(Match& m) {
  const unsigned char* base = buffer_.data();
  if (suspended_.active) [[unlikely]] {
    // The match that stopped here for want of bytes: everything buffered
    // is its bytes.
    suspended_.active = false;
    m.start = base;
    m.state = suspended_.state;
    m.accepted = suspended_.accepted;
    m.accepted_end = m.start + suspended_.accepted_length;
  }
  auto scanned = static_cast<std::size_t>(m.p - m.start);
  auto accepted_length = static_cast<std::size_t>(m.accepted_end - m.start);
  // The reader keeps a double-quoted literal's text, which its opening
  // quote is no part of; every other match whole.
  const bool in_literal = m.state == S_DQ_BODY || m.state == S_DQ_ESCAPE;
  std::size_t got = refill(static_cast<std::size_t>(m.start - base), scanned - (in_literal ? 1 : 0));
  // The match goes on over the read's end; once there are no more reads
  // nothing is measured.
  if (got != 0) measure_at_ = buffer_.offset() + scanned;
  m.start = buffer_.data();
  m.p = m.start + scanned;
  m.accepted_end = m.start + accepted_length;
  if (got != 0) return kGoOn;
  return without_bytes(m);
}

int Scanner::without_bytes(const Match& m) {
  const auto scanned = static_cast<std::size_t>(m.p - m.start);
  if (!buffer_.at_end()) {
    // No bytes for now; the match waits at the end mark.
    suspended_ = {true, m.state, m.accepted, static_cast<std::size_t>(m.accepted_end - m.start)};
    position_ = scanned;
    token_text_ = {};
    return INPUT_PENDING;
  }
  // The input has ended.
  if (scanned == 0) {
    position_ = 0;
    token_text_ = {};
    return END_OF_INPUT;
  }
  if (m.state == S_DQ_BODY || m.state == S_DQ_ESCAPE) {
    position_ = scanned;
    token_text_ = {};
    return UNCLOSED_STRING;
  }
  if (m.state == S_COMMENT) {
    const std::uint64_t at = buffer_.offset() + static_cast<std::size_t>(m.start - buffer_.data());
    comment_to_end_from_ = std::min(comment_to_end_from_, at);
  }
  return kTakeMatch;
}

namespace {

// The first byte of the next match, past the blanks before it, and the
// automaton's first step from it (`next`). Blanks between tokens are
// skipped here; each would otherwise be a match of its own that yields no
// token. Mostly there is one: the first steps from this byte and from the
// next are looked up together, and the blank decides which is taken,
// without a branch (BM_Scan_200Names). (The next byte can always be read:
// at worst it is the second end mark.)
[[gnu::always_inline]] inline const unsigned char* skip_blanks(const unsigned char* start,
                                                               std::uint8_t& next) {
  next = kStartStep[start[0]];
  const std::uint8_t following = kStartStep[start[1]];
  const bool blank = next == S_BLANK;
  start += blank;
  next = blank ? following : next;
  while (next == S_BLANK) next = kStartStep[*++start];
  return start;
}

// The end of the run of bytes from `p` that keep `state`, a state that
// loops on itself: eight bytes a step, which of them keep the state as a
// bit mask, and the run of them that does. A run shorter than eight, the
// usual case, ends the loop after one step whatever its length, where a
// byte at a time would stop on a mispredicted branch (BM_Scan_200Names;
// BM_Translate_LongLiteral and BM_Translate_LongIdentifier for long runs).
// The step may look at up to seven bytes past the end marks, which the
// buffer's slack holds; an end mark never keeps a state, so the run stops
// there.
[[gnu::always_inline]] inline const unsigned char* stay_run(const unsigned char* p, std::uint8_t state) {
  const auto& stays = kStayTables.stays[kStayTables.row[state]];
  for (;;) {
    unsigned keeps = 0;
    for (unsigned i = 0; i < 8; ++i) keeps |= unsigned{stays[p[i]]} << i;
    int run = std::countr_one(keeps);
    p += run;
    if (run < 8) return p;
  }
}

// The token kind a state accepts, which is never one of the steps' own
// codes (Scanner::kTakeMatch, kSkipped): told to the compiler, so that
// next_token() tests for them only where a step may give one.
[[gnu::always_inline]] inline int accepted_kind(std::uint8_t state) {
  const int kind = kAccept[state].kind;
  if (kind < 0) __builtin_unreachable();
  return kind;
}

}  // namespace

[[gnu::always_inline]] inline int Scanner::match(Match& m) {
  const unsigned char* base = buffer_.data();
  std::uint8_t next = 0;
  // The match's state is kept in locals, which stay in registers; `m` is
  // written where the match ends.
  const unsigned char* start = skip_blanks(base + position_, next);
  const unsigned char* p = start;
  std::uint8_t state = S_START;
  std::uint8_t accepted = S_START;
  const unsigned char* accepted_end = start;
  for (;;) {
    if (next >= kZero) [[unlikely]] {
      if (next == kJam) break;
      if (p < base + buffer_.count()) {
        // A 0 byte of the input: as any byte without a rule of its own.
        next = kNext[state][C_OTHER];
        if (next == kJam) break;
      } else {
        // The end mark: read more and go on from where the match stood.
        Match at{start, p, accepted_end, state, accepted};
        int outcome = at_end_mark(at);
        base = buffer_.data();
        start = at.start;
        p = at.p;
        accepted_end = at.accepted_end;
        state = at.state;
        accepted = at.accepted;
        if (outcome == kGoOn) {
          next = kNext[state][kByteClass[*p]];
          continue;
        }
        if (outcome != kTakeMatch) return outcome;
        break;  // take the longest match; the rest is scanned again
      }
    }
    state = next;
    ++p;
    if (state >= kFirstFinal) {  // nothing can follow: the match is complete
      if (state >= kFirstOperator) {
        position_ = static_cast<std::size_t>(p - base);
        token_text_ = {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)};
        return accepted_kind(state);
      }
      accepted = state;
      accepted_end = p;
      break;
    }
    // A comment that can only run to the end of the input, as one before
    // it did: its `#` alone is the match, without a look at the bytes.
    if (state == S_COMMENT && comment_runs_to_end(start)) [[unlikely]]
      break;
    if (kSelfLoop[state]) p = stay_run(p, state);
    if (kAccept[state].accept != Accept::kNone) {
      accepted = state;
      accepted_end = p;
    }
    next = kNext[state][kByteClass[*p]];
  }
  m = {start, p, accepted_end, state, accepted};
  return kTakeMatch;
}

[[gnu::always_inline]] inline int Scanner::take_match(const Match& m) {
  if (measure_at_ != kNotMeasuring) [[unlikely]]
    measure(m.start, m.p, m.state);
  position_ = static_cast<std::size_t>(m.accepted_end - buffer_.data());
  std::string_view text(reinterpret_cast<const char*>(m.start),
                        static_cast<std::size_t>(m.accepted_end - m.start));
  switch (kAccept[m.accepted].accept) {
    case Accept::kSkip:
      if (m.accepted != S_BLANK) note(ScanNote::Kind::kSkipped, m.start, m.accepted_end);
      return kSkipped;
    case Accept::kSkipLine:
      count_line();
      note(m.accepted == S_COMMENT_END ? ScanNote::Kind::kCommentJoin : ScanNote::Kind::kContinuation,
           m.start, m.accepted_end);
      return kSkipped;
    case Accept::kNewline:
      count_line();
      token_text_ = text;
      previous_statement_start_ = statement_start_;
      statement_start_ = buffer_.offset() + position_;
      after_newline_token();
      return NEWLINE;
    case Accept::kToken:
      token_text_ = text;
      return accepted_kind(m.accepted);
    case Accept::kNumber:
      token_text_ = text;
      token_value_.number = convert_number(text);
      return NUMBER;
    case Accept::kIdent:
      token_text_ = text;
      token_value_.entry = names_.intern(text);
      return IDENT;
    case Accept::kString:
      // The opening quote is not part of the text; the closing one is.
      token_text_ = text.substr(1);
      token_value_.slot = literals_.store(text.substr(1, text.size() - 2));
      return STRING;
    case Accept::kQString:
      token_text_ = text;
      token_value_.slot = literals_.store(text.substr(1, text.size() - 2));
      return QSTRING;
    case Accept::kNone:
      break;
  }
  throw ScannerFatal{kNoActionFound};
}

int Scanner::next_token() {
  for (;;) {
    Match m;
    if (int outcome = match(m); outcome != kTakeMatch) return outcome;
    if (int kind = take_match(m); kind != kSkipped) return kind;
  }
}

}  // namespace zelk
