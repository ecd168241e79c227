#include "parser/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "format/number_format.h"
#include "format/output_format.h"
#include "parser/parse_tables.h"
#include "parser/statement_fast_path.h"

namespace zelk {
namespace {

constexpr std::string_view kSyntaxError = "syntax error";

// The state in which the parser holds complete lines, where the next
// begins.
constexpr int kAcceptState = kParseTables.goto_state[0][nonterminal_index(PROGRAM)];
constexpr std::string_view kStackOverflow = "yacc stack overflow";

char* put_int(char* p, std::int32_t n) { return std::to_chars(p, p + 11, n).ptr; }

char* put_fixed(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The fixed text of a rule, zero-padded to one size, so that it is copied
// with one fixed-size move rather than a copy of its own length, which
// spends a mispredicted branch or two on choosing its method
// (BM_Translate_200Names in bench/translate_bench.cc).
struct PaddedText {
  std::array<char, 32> bytes{};
  std::size_t size = 0;
};

// The grammar's fixed texts are pieces of the output format.
static_assert(std::all_of(std::begin(kRules), std::end(kRules),
                          [](const Rule& r) {
                            return r.action != RuleAction::kText ||
                                   r.text.starts_with(output_format::kCall) ||
                                   r.text.starts_with(output_format::kNumber);
                          }),
              "a rule's text is not a piece of the output format");

static_assert(std::all_of(std::begin(kRules), std::end(kRules),
                          [](const Rule& r) { return r.text.size() <= sizeof(PaddedText::bytes); }),
              "a rule's text is longer than the parser's padded copy of it");

constexpr std::array<PaddedText, kRuleCount> pad_rule_texts() {
  std::array<PaddedText, kRuleCount> texts{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    std::copy(kRules[r].text.begin(), kRules[r].text.end(), texts[r].bytes.begin());
    texts[r].size = kRules[r].text.size();
  }
  return texts;
}

// Indexed by rule, as kRules.
constexpr std::array<PaddedText, kRuleCount> kPaddedTexts = pad_rule_texts();

// Longer names are printed in parts rather than through reserve(). The
// room reserved for a piece with a name is the name's length and this much
// more, enough for the rest of the piece and for the excess that
// NameEntry::copy_name may write.
constexpr std::size_t kNamedPieceRoom = 40;
constexpr std::size_t kLongName = OutputBuffer::kMaxReserve - kNamedPieceRoom;

// A piece with a name too long for reserve(): `head`, the name, `tail`.
void print_long_named(OutputBuffer& out, std::string_view head, const std::string& name,
                      std::string_view tail) {
  out.append(head);
  out.append(name);
  out.append(tail);
}

// "VAR[name]"
void print_var(OutputBuffer& out, const NameEntry& entry) {
  if (entry.name.size() > kLongName) [[unlikely]]
    return print_long_named(out, output_format::kVar, entry.name,
                            std::string_view(&output_format::kClose, 1));
  char* p = out.reserve(entry.name.size() + kNamedPieceRoom);
  p = put_fixed(p, output_format::kVar);
  p = entry.copy_name(p);
  *p++ = output_format::kClose;
  out.advance(p);
}

// "=>name"
void print_assign(OutputBuffer& out, const NameEntry& entry) {
  if (entry.name.size() > kLongName) [[unlikely]]
    return print_long_named(out, output_format::kAssign, entry.name, "");
  char* p = out.reserve(entry.name.size() + kNamedPieceRoom);
  p = put_fixed(p, output_format::kAssign);
  p = entry.copy_name(p);
  out.advance(p);
}

// "EXEC[name,count]"
void print_call(OutputBuffer& out, const NameEntry& entry, std::int32_t count) {
  if (entry.name.size() > kLongName) [[unlikely]] {
    char tail[16];
    tail[0] = output_format::kCountSeparator;
    char* end = put_int(tail + 1, count);
    *end++ = output_format::kClose;
    return print_long_named(out, output_format::kCall, entry.name,
                            std::string_view(tail, static_cast<std::size_t>(end - tail)));
  }
  char* p = out.reserve(entry.name.size() + kNamedPieceRoom);
  p = put_fixed(p, output_format::kCall);
  p = entry.copy_name(p);
  *p++ = output_format::kCountSeparator;
  // One digit, the usual count, without a conversion (BM_Translate_200Names).
  if (count >= 0 && count < 10) [[likely]] {
    *p++ = static_cast<char>('0' + count);
  } else {
    p = put_int(p, count);
  }
  *p++ = output_format::kClose;
  out.advance(p);
}

std::int32_t wrapping_increment(std::int32_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1U);
}

}  // namespace

Parser::Parser(Scanner& scanner, OutputBuffer& out, OutputSink& diagnostics, bool fast_path,
               NumberCache* numbers)
    : scanner_(scanner), out_(out), diagnostics_(diagnostics), fast_path_(fast_path), numbers_(numbers) {}

template <bool kSpans>
int Parser::run() {
  if (!started_) {
    started_ = true;
    if (stack_.capacity() == 0 && !stack_.grow()) {
      report_parse_error(kStackOverflow);
      return 1;
    }
    stack_.reset();
  }
  // The parse stops for more input only where it asks for a look-ahead, so
  // the state on the stack and no token held are all there is to resume.
  int state = stack_.state();
  int lookahead = -1;  // the terminal index of the token held; -1: none
  TokenValue lookahead_value{};
  for (;;) {
    int rule = kParseTables.unconditional_rule[static_cast<std::size_t>(state)];
    if (rule == 0) {
      // Where a line begins, the fast path may take it, and the lines
      // after it, up to one it declines.
      if (lookahead < 0 && (state == kAcceptState || state == 0) && fast_path_) {
        bool took = false;
        bool again = fast_statements(took);
        if (took && state == 0) {
          // The exact parser would now hold `program` above the bottom.
          if (!stack_.push(kAcceptState, {})) {
            report_parse_error(kStackOverflow);
            return 1;
          }
          state = kAcceptState;
        }
        if (again) continue;
      }
      if (lookahead < 0) {
        lookahead = terminal_index(scanner_.next_token());
        lookahead_value = scanner_.token_value();
      }
      ParseAction action =
          kParseTables.action[static_cast<std::size_t>(state)][static_cast<std::size_t>(lookahead)];
      switch (action.kind) {
        case ParseActionKind::kShift:
          if (!stack_.push(action.target, lookahead_value)) {
            report_parse_error(kStackOverflow);
            return 1;
          }
          if constexpr (kSpans) place_pushed(true);
          state = action.target;
          lookahead = -1;
          continue;
        case ParseActionKind::kReduce:
          rule = action.target;
          break;
        case ParseActionKind::kAccept:
          return 0;
        case ParseActionKind::kError:
          // No rule names INPUT_PENDING, so it lands here in every state.
          if (lookahead == terminal_index(INPUT_PENDING)) return kInputPending;
          report_parse_error(kSyntaxError);
          return 1;
      }
    }
    const Rule& r = kRules[static_cast<std::size_t>(rule)];
    if constexpr (kSpans) {
      const std::uint64_t before = out_.produced();
      perform(static_cast<std::size_t>(rule));
      tell_spans(static_cast<std::size_t>(rule), before);
    } else {
      perform(static_cast<std::size_t>(rule));
    }
    TokenValue value = stack_.value(r.length - 1);
    stack_.pop(r.length);
    int target = kParseTables.goto_state[static_cast<std::size_t>(stack_.state())]
                                        [static_cast<std::size_t>(nonterminal_index(r.lhs))];
    if (!stack_.push(target, value)) {
      report_parse_error(kStackOverflow);
      return 1;
    }
    if constexpr (kSpans) place_pushed(false);
    state = target;
  }
}

int Parser::parse() { return spans_ != nullptr ? run<true>() : run<false>(); }

void Parser::place_pushed(bool token) {
  const auto top = static_cast<std::size_t>(stack_.top());
  if (places_.size() <= top) places_.resize(static_cast<std::size_t>(stack_.capacity()));
  places_[top] = token ? scanner_.token_place() : Scanner::Place{0, 0};
}

void Parser::tell_span(std::uint64_t before, Scanner::Place place) {
  if (int error = spans_->add({before, out_.produced() - before, place.offset, place.length}); error != 0)
    throw WriteFailed{error, out_.produced()};
}

void Parser::tell_spans(std::size_t rule_number, std::uint64_t before) {
  const std::uint64_t after = out_.produced();
  if (after == before) return;
  const Rule& rule = kRules[rule_number];
  // The token a rule's output is printed for: the one terminal of an
  // operator's rule and of a statement's end; the operand of the others.
  int symbol = rule.operand;
  if (rule.action == RuleAction::kText || rule.action == RuleAction::kEndStatement) {
    for (int i = 0; i < rule.length; ++i) {
      if (is_terminal(rule.rhs[static_cast<std::size_t>(i)])) symbol = i;
    }
  }
  const Scanner::Place place = places_[static_cast<std::size_t>(stack_.top() - (rule.length - 1 - symbol))];
  if (rule.action != RuleAction::kText) {
    tell_span(before, place);
    return;
  }
  // A fixed text may be several tokens (prefix minus is a multiplication
  // by -1), each ending at a `]`, which no fixed text holds otherwise.
  std::uint64_t at = before;
  for (std::size_t i = 0; i < rule.text.size(); ++i) {
    if (rule.text[i] != output_format::kClose) continue;
    const std::uint64_t end = before + i + 1;
    if (int error = spans_->add({at, end - at, place.offset, place.length}); error != 0)
      throw WriteFailed{error, after};
    at = end;
  }
}

bool Parser::fast_statements(bool& took) {
  static const StatementFastPath fast;
  // A translation of a few statements is over before its own cache of
  // numbers would pay for being made (half a megabyte to clear); a longer
  // one makes it once it has gone this far, and goes on without it if
  // memory for it cannot be had.
  constexpr std::uint32_t kCacheAfter = 1024;
  took = false;
  bool read_on = false;  // for the statement at the scanner's position
  for (;;) {
    // Line by line when the output is, so that each line is written when
    // it is complete, as the exact path writes it.
    char* out = out_.reserve(0);
    const char* full = out_.line_buffered() ? out : out_.room_end() - OutputBuffer::kMaxReserve;
    StatementFastPath::RunResult r;
    // Right after a read on, the statement that met the read's end is
    // taken alone, so that the scanner notes it, should it be long
    // (Scanner::long_matches), and not the run of statements after it.
    const std::size_t bound = scanner_.bytes_before_stop();
    fast.translate_run(scanner_.unscanned(), scanner_.unscanned_end(), read_on ? 0 : bound, out, full,
                       out_.room_end(), r, numbers_);
    const bool alone_after_read_on = read_on && r.stop == StatementFastPath::Stop::kBound;
    if (r.statements != 0) {
      took = true;
      read_on = false;
      out_.commit_lines(r.end);
      scanner_.take_statement(r.taken, r.lines);
      if (numbers_ == nullptr && statements_ < kCacheAfter) {
        statements_ += static_cast<std::uint32_t>(std::min<std::size_t>(r.statements, kCacheAfter));
        if (statements_ >= kCacheAfter) {
          own_numbers_.reset(new (std::nothrow) NumberCache);
          numbers_ = own_numbers_.get();
        }
      }
    }
    // Where the run would have gone on past that statement, it does.
    if (alone_after_read_on && r.taken <= bound && r.end < full) continue;
    switch (r.stop) {
      case StatementFastPath::Stop::kBound:
      case StatementFastPath::Stop::kFull:
        return true;
      case StatementFastPath::Stop::kDeclined:
        return false;
      case StatementFastPath::Stop::kCut:
        // A statement cut by the end of the bytes read so far (about one
        // in 150 on the benchmark corpus, one at each 8 KiB read) is read
        // on and tried once more, rather than left to the exact path,
        // whose names would fill the name table (bench/run.sh, growth
        // part: with a million names, 3.1 MB of peak memory instead of
        // 11.6, and 40% less time). Once: a statement cut again is the
        // exact path's, so that a long one is not tried at every read.
        if (read_on || !scanner_.read_on_for_statement()) return false;
        read_on = true;
        break;
    }
  }
}

void Parser::perform(std::size_t rule_number) {
  const Rule& rule = kRules[rule_number];
  // The value of right-side symbol i sits length - 1 - i entries below the top.
  const TokenValue& operand = stack_.value(rule.length - 1 - rule.operand);
  switch (rule.action) {
    case RuleAction::kNone:
      return;
    case RuleAction::kEndStatement:
      out_.end_line();
      arg_count_ = 1;
      return;
    case RuleAction::kComma:
      arg_count_ = wrapping_increment(arg_count_);
      return;
    case RuleAction::kText: {
      const PaddedText& t = kPaddedTexts[rule_number];
      char* p = out_.reserve(sizeof t.bytes);
      std::memcpy(p, t.bytes.data(), sizeof t.bytes);
      out_.advance(p + t.size);
      return;
    }
    case RuleAction::kNumber: {
      char* p = out_.reserve(kMaxNumberText + 5);
      p = put_fixed(p, output_format::kNumber);
      // Printed at single precision: the nearest float, ties to even.
      p = format_exponent(static_cast<float>(operand.number), p);
      *p++ = output_format::kClose;
      out_.advance(p);
      return;
    }
    case RuleAction::kString:
    case RuleAction::kQString: {
      out_.append(rule.action == RuleAction::kString ? output_format::kString : output_format::kQString);
      out_.append(scanner_.literals().text(operand.slot));
      out_.put(output_format::kClose);
      // Printed once and never read again.
      scanner_.literals().release(operand.slot);
      return;
    }
    case RuleAction::kVar:
      print_var(out_, *operand.entry);
      return;
    case RuleAction::kAssign:
      print_assign(out_, *operand.entry);
      return;
    case RuleAction::kCall:
      print_call(out_, *operand.entry, arg_count_);
      arg_count_ = 1;
      return;
    case RuleAction::kCallEmpty:
      print_call(out_, *operand.entry, 0);
      arg_count_ = 1;
      return;
  }
}

void Parser::report_parse_error(std::string_view message) {
  char number[12];
  std::string_view line(number, static_cast<std::size_t>(put_int(number, scanner_.line_number()) - number));
  std::string text;
  text.append("ZELK: ").append(line).append(": ").append(message).append(" at ");
  text.append(scanner_.token_text()).append("\n");
  // A diagnostic that cannot be written is not a reason to stop the run.
  (void)diagnostics_.write(text.data(), text.size());
  try {
    error_ = scanner_.error_place(
        message == kSyntaxError ? ErrorPlace::Kind::kSyntax : ErrorPlace::Kind::kStackOverflow, message);
  } catch (const std::bad_alloc&) {
    // The place is for a caller that asks; the diagnostic is written all the same.
  }
  const std::uint64_t before = out_.produced();
  out_.append(output_format::kError);
  out_.append(line);
  out_.append(output_format::kLineSeparator);
  out_.append(message);
  out_.put(output_format::kClose);
  if (spans_ != nullptr) tell_span(before, scanner_.token_place());
}

}  // namespace zelk
