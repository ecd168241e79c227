// The parser: recognises the statement grammar with the LALR(1) tables and
// prints each rule's piece of postfix output the moment the rule is
// recognised. There is no syntax tree and nothing is held back.
#ifndef ZELK_PARSER_PARSER_H_
#define ZELK_PARSER_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_buffer.h"
#include "parser/grammar.h"
#include "parser/parse_stack.h"
#include "parser/statement_fast_path.h"
#include "scanner/scanner.h"

namespace zelk {

// The input token that an output token was printed for: an operand's
// number, literal or name; an operator's token; a call's name; an
// assignment's target; a statement's NEWLINE; the error's token. Offsets
// are the output's from its first byte and the input's from the scanner's.
struct OutputSpan {
  std::uint64_t output_offset;
  std::uint64_t output_length;
  std::uint64_t input_offset;
  std::uint64_t input_length;
};

// Told of each output token's span, in output order; returns 0, or an
// errno value to end the translation as a failed write does.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  virtual int add(const OutputSpan& span) = 0;
};

class Parser {
 public:
  // Output goes to `out`; diagnostics are written to `diagnostics` at once,
  // one write per diagnostic, so that they come before output still held in
  // `out`.
  // With `fast_path`, the statements that StatementFastPath knows are
  // translated by it; the output is the same.
  // The fast path prints numbers through `numbers`, which a caller may lend
  // to several parsers in turn; without one a parser that translates many
  // statements makes its own.
  Parser(Scanner& scanner, OutputBuffer& out, OutputSink& diagnostics, bool fast_path = true,
         NumberCache* numbers = nullptr);

  // Parses the whole input: 0 when it ends right after a complete line, 1
  // after a syntax error or a parse-stack overflow, which is reported once
  // and ends the parse; no token is asked for after it. Propagates the
  // scanner's ScannerFatal and the output's WriteFailed, and what the
  // scanner's NewlineStop throws.
  //
  // Over pushed input it may also return kInputPending: the scanner has no
  // bytes for now. Everything the tokens so far complete has been printed;
  // the next call goes on from where this one stopped.
  static constexpr int kInputPending = -1;
  int parse();

  // From now on (before the first parse()), tells `spans` of every output
  // token's span. The fast path cannot say them, so it is not used then.
  void record_spans(SpanSink& spans) {
    spans_ = &spans;
    fast_path_ = false;
  }

  // Whether the parse-stack overflow that ended the parse came from memory
  // that could not be had rather than from the limit. The message is the
  // same; a run on part of an input gives such a part up, since one run
  // over the whole input might have had the memory.
  bool stack_out_of_memory() const { return stack_.out_of_memory(); }

  // Where the parse stopped at its diagnostic, once it has; none when
  // memory for it could not be had.
  const std::optional<ErrorPlace>& error() const { return error_; }

 private:
  // The parse loop, telling spans_ of the spans when kSpans: two copies,
  // so that a parse without spans pays nothing for them.
  template <bool kSpans>
  int run();
  // Does what rule `rule_number` does when it is recognised.
  void perform(std::size_t rule_number);
  // With spans: notes the input token of the entry just pushed, and tells
  // of the output that rule `rule_number` printed from `before` on, with
  // its symbols still on the stack.
  void place_pushed(bool token);
  void tell_spans(std::size_t rule_number, std::uint64_t before);
  void tell_span(std::uint64_t before, Scanner::Place place);
  // Translates the statements at the scanner's position by the fast path,
  // as many as it takes in a row, and says in `took` whether it took any.
  // False when the next statement is the exact parser's; true when the
  // fast path stopped for another reason (a full output block, a stop to
  // ask) and the next statement is to be offered to it again.
  bool fast_statements(bool& took);
  // Writes "ZELK: line: message at token-text\n" to the diagnostics and
  // "ERROR[line: message]" to the output.
  void report_parse_error(std::string_view message);

  Scanner& scanner_;
  OutputBuffer& out_;
  OutputSink& diagnostics_;
  ParseStack stack_;
  // The operand count of the call being translated: each completed comma
  // adds 1; a completed call prints it and sets it back to 1, and so does
  // the end of a statement.
  std::int32_t arg_count_ = 1;
  bool started_ = false;
  bool fast_path_;
  NumberCache* numbers_;
  std::unique_ptr<NumberCache> own_numbers_;
  std::uint32_t statements_ = 0;  // taken by the fast path, until it has a cache
  std::optional<ErrorPlace> error_;
  SpanSink* spans_ = nullptr;
  // With spans, by stack entry: the input token shifted there, if any.
  std::vector<Scanner::Place> places_;
};

}  // namespace zelk

#endif  // ZELK_PARSER_PARSER_H_
