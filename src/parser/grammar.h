// The statement grammar: its rules, what each prints when it is recognised,
// and the precedence levels of the operator tokens. The parse tables in
// parse_tables.inc are derived from this table by make_parse_tables.
#ifndef ZELK_PARSER_GRAMMAR_H_
#define ZELK_PARSER_GRAMMAR_H_

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "scanner/token_kind.h"

namespace zelk {

// Nonterminals are numbered after the token codes so that one int names any
// grammar symbol. ACCEPT is the left side of rule 0 only.
enum Nonterminal : int {
  ACCEPT = 300,
  PROGRAM,
  LINE,
  STATEMENT,
  EXPR,
};

inline constexpr int kNonterminalCount = EXPR - ACCEPT + 1;

constexpr bool is_terminal(int symbol) { return symbol < ACCEPT; }
constexpr int nonterminal_index(int symbol) { return symbol - ACCEPT; }

// What a rule does when it is recognised.
enum class RuleAction : unsigned char {
  kNone,          // prints nothing
  kEndStatement,  // prints "\n", then arg_count = 1
  kAssign,        // prints "=>" and the name of the operand symbol
  kComma,         // arg_count += 1
  kText,          // prints the rule's fixed text
  kNumber,        // prints "NUM[%e]" of the operand, rounded to single precision
  kString,        // prints "STR[...]" with the operand's literal text
  kQString,       // prints "QSTR[...]" with the operand's literal text
  kVar,           // prints "VAR[...]" with the operand's name
  kCall,          // prints "EXEC[name,arg_count]", then arg_count = 1
  kCallEmpty,     // prints "EXEC[name,0]", then arg_count = 1
};

struct Rule {
  int number;
  int lhs;
  int length;              // symbols on the right side
  std::array<int, 4> rhs;  // the first `length` are used
  RuleAction action;
  int operand;            // right-side position whose value the action reads
  std::string_view text;  // for RuleAction::kText
  int precedence;         // level that decides shift/reduce choices; 0: none
};

// Rule 0 is the acceptance of a program followed by the end of the input;
// rules 1 to 29 are the language's. Rule i is kRules[i].
std::span<const Rule> grammar_rules();

enum class Assoc : unsigned char { kNone, kLeft, kRight };

struct Precedence {
  int level;  // 0 for a token that never competes; higher binds tighter
  Assoc assoc;
};

// The level and grouping of a terminal as the right operand's follower: the
// look-ahead Y in "expr X expr . Y".
Precedence token_precedence(int token_code);

// "expr -> expr PLUS expr" and the like, for comments and messages.
std::string symbol_name(int symbol);

}  // namespace zelk

#endif  // ZELK_PARSER_GRAMMAR_H_
