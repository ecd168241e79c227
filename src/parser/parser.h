// The parser: recognises the statement grammar with the LALR(1) tables and
// prints each rule's piece of postfix output the moment the rule is
// recognised. There is no syntax tree and nothing is held back.
#ifndef ZELK_PARSER_PARSER_H_
#define ZELK_PARSER_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/grammar.h"
#include "parser/output_buffer.h"
#include "parser/parse_stack.h"
#include "scanner/scanner.h"

namespace zelk {

class Parser {
 public:
  // Output goes to `out`; diagnostics are written to `diagnostics` at once,
  // one write per diagnostic, so that they come before output still held in
  // `out`.
  Parser(Scanner& scanner, OutputBuffer& out, OutputSink& diagnostics);

  // Parses the whole input: 0 when it ends right after a complete line, 1
  // after a syntax error or a parse-stack overflow, which is reported once
  // and ends the parse; no token is asked for after it. Propagates the
  // scanner's ScannerFatal and the output's WriteFailed.
  int parse();

 private:
  // Does what rule `rule_number` does when it is recognised.
  void perform(std::size_t rule_number);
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
};

}  // namespace zelk

#endif  // ZELK_PARSER_PARSER_H_
