/*
 * Gives the table generator the precedences that settle shift/reduce choices and the symbol names
 * it prints.
 */
#include "parser/grammar.h"

namespace zelk {

Precedence token_precedence(int token_code) {
  for (const TokenPrecedence& t : kTokenPrecedence) {
    if (t.token == token_code) return t.precedence;
  }
  return {};
}

Precedence rule_precedence(const Rule& rule) {
  if (rule.precedence.level != 0) return rule.precedence;
  for (int i = rule.length; i-- > 0;) {
    const int symbol = rule.rhs[static_cast<std::size_t>(i)];
    // The last terminal decides even without a level: IDENT LPAREN EXPR RPAREN stops at RPAREN and
    // yields level 0.
    if (is_terminal(symbol)) return token_precedence(symbol);
  }
  return {};
}

std::string symbol_name(int symbol) {
  switch (symbol) {
    case ACCEPT:
      return "$accept";
    case PROGRAM:
      // make_parse_tables upper-cases this and the names below into enumerators, so the spellings
      // must match.
      return "program";
    case LINE:
      return "line";
    case STATEMENT:
      return "statement";
    case EXPR:
      return "expr";
    case END_OF_INPUT:
      return "$end";
    default:
      return std::string(token_kind_name(symbol));
  }
}

}  // namespace zelk
