/*
 * Turns a symbol's number into its name, leaving codes without a case to token_kind_name().
 */
#include "parser/grammar.h"

namespace zelk {

std::string symbol_name(int symbol) {
  switch (symbol) {
    case ACCEPT:
      return "$accept";
    case PROGRAM:
      return "program";
    case LINE:
      return "line";
    case STATEMENT:
      return "statement";
    case EXPR:
      return "expr";
    // Not a Nonterminal, yet named here before the default reaches it.
    case END_OF_INPUT:
      return "$end";
    default:
      return std::string(token_kind_name(symbol));
  }
}

}  // namespace zelk
