// The statement grammar, as a grammar file would hold it: the precedence of
// the operator tokens, the rules, and what each rule prints when it is
// recognised. This is the one source of the rules: make_parse_tables derives
// the parse tables in parse_tables.inc from it, and the parser takes each
// rule's length, left side and output from it.
#ifndef ZELK_PARSER_GRAMMAR_H_
#define ZELK_PARSER_GRAMMAR_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "format/output_format.h"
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

enum class Assoc : unsigned char { kNone, kLeft, kRight };

// A precedence level and its grouping, as a %left or %right line of a
// grammar file declares it: a higher level binds tighter.
struct Precedence {
  int level = 0;  // 0: none, for a token that never competes
  Assoc assoc = Assoc::kNone;
};

// The levels, lowest first. COMMA and the comparisons group to the right,
// so a comma list or a comparison chain keeps every operand on the parse
// stack until it ends; everything else groups to the left. The prefix level
// is taken by no token, only by the rules of prefix MINUS and NOT (as %prec
// gives it): they are completed before any binary operator or DOT is read.
inline constexpr Precedence kCommaLevel{1, Assoc::kRight};
inline constexpr Precedence kLogicLevel{2, Assoc::kLeft};
inline constexpr Precedence kCompareLevel{3, Assoc::kRight};
inline constexpr Precedence kDotLevel{4, Assoc::kLeft};
inline constexpr Precedence kAddLevel{5, Assoc::kLeft};
inline constexpr Precedence kMulLevel{6, Assoc::kLeft};
inline constexpr Precedence kPrefixLevel{7, Assoc::kNone};

// Each operator token's level, once, a line per level; every other token
// has none.
struct TokenPrecedence {
  int token;
  Precedence precedence;
};
// clang-format off
inline constexpr TokenPrecedence kTokenPrecedence[] = {
    {COMMA, kCommaLevel},
    {AND, kLogicLevel}, {OR, kLogicLevel},
    {EQ, kCompareLevel}, {NE, kCompareLevel}, {GT, kCompareLevel}, {GE, kCompareLevel},
    {LT, kCompareLevel}, {LE, kCompareLevel},
    {DOT, kDotLevel},
    {PLUS, kAddLevel}, {MINUS, kAddLevel},
    {STAR, kMulLevel}, {SLASH, kMulLevel},
};
// clang-format on

struct Rule {
  static constexpr std::size_t kMaxLength = 4;

  // `rhs` has at most kMaxLength symbols; a longer rule does not compile.
  constexpr Rule(int left, std::initializer_list<int> right, RuleAction act, int operand_position = 0,
                 std::string_view fixed_text = {}, Precedence precedence_override = {})
      : lhs(left),
        length(static_cast<int>(right.size())),
        action(act),
        operand(operand_position),
        text(fixed_text),
        precedence(precedence_override) {
    if (right.size() > kMaxLength) throw "a rule's right side is longer than Rule::kMaxLength";
    std::size_t i = 0;
    for (int symbol : right) rhs[i++] = symbol;
  }

  int lhs;
  int length;                         // symbols on the right side
  std::array<int, kMaxLength> rhs{};  // the first `length` are used
  RuleAction action;
  int operand;            // right-side position whose value the action reads
  std::string_view text;  // for RuleAction::kText
  // The rule's level, where it is not its last terminal's (as %prec sets
  // it); a level of 0 here means none is set.
  Precedence precedence;
};

// The rules of the statement grammar; rule i is kRules[i], and a reduce
// action of the parse tables names its rule by that number. Rule 0 is the
// acceptance of a program followed by the end of the input.
//
// Each rule's action prints its piece of the postfix output the moment the
// rule is recognised (RuleAction). The rule of prefix MINUS prints unary
// minus as a multiplication by the constant -1.0.
inline constexpr Rule kRules[] = {
    // left side, right side, action, operand, text, precedence
    {ACCEPT, {PROGRAM, END_OF_INPUT}, RuleAction::kNone},
    {PROGRAM, {LINE}, RuleAction::kNone},
    {PROGRAM, {PROGRAM, LINE}, RuleAction::kNone},
    {LINE, {STATEMENT, NEWLINE}, RuleAction::kEndStatement},
    {LINE, {NEWLINE}, RuleAction::kNone},
    {STATEMENT, {IDENT, ASSIGN, EXPR}, RuleAction::kAssign},
    {STATEMENT, {EXPR}, RuleAction::kNone},
    {EXPR, {EXPR, COMMA, EXPR}, RuleAction::kComma},
    {EXPR, {EXPR, AND, EXPR}, RuleAction::kText, 0, "EXEC[:and,2]"},
    {EXPR, {EXPR, OR, EXPR}, RuleAction::kText, 0, "EXEC[:or,2]"},
    {EXPR, {EXPR, GT, EXPR}, RuleAction::kText, 0, "EXEC[:gt,2]"},
    {EXPR, {EXPR, GE, EXPR}, RuleAction::kText, 0, "EXEC[:ge,2]"},
    {EXPR, {EXPR, LT, EXPR}, RuleAction::kText, 0, "EXEC[:lt,2]"},
    {EXPR, {EXPR, LE, EXPR}, RuleAction::kText, 0, "EXEC[:le,2]"},
    {EXPR, {EXPR, EQ, EXPR}, RuleAction::kText, 0, "EXEC[:eq,2]"},
    {EXPR, {EXPR, NE, EXPR}, RuleAction::kText, 0, "EXEC[:ne,2]"},
    {EXPR, {EXPR, PLUS, EXPR}, RuleAction::kText, 0, "EXEC[:add,2]"},
    {EXPR, {EXPR, MINUS, EXPR}, RuleAction::kText, 0, "EXEC[:sub,2]"},
    {EXPR, {EXPR, STAR, EXPR}, RuleAction::kText, 0, "EXEC[:mul,2]"},
    {EXPR, {EXPR, SLASH, EXPR}, RuleAction::kText, 0, "EXEC[:div,2]"},
    {EXPR, {MINUS, EXPR}, RuleAction::kText, 0, "NUM[-1.000000e+00]EXEC[:mul,2]", kPrefixLevel},
    {EXPR, {NOT, EXPR}, RuleAction::kText, 0, "EXEC[:not,1]", kPrefixLevel},
    {EXPR, {LPAREN, EXPR, RPAREN}, RuleAction::kNone},
    {EXPR, {NUMBER}, RuleAction::kNumber},
    {EXPR, {STRING}, RuleAction::kString},
    {EXPR, {QSTRING}, RuleAction::kQString},
    {EXPR, {IDENT}, RuleAction::kVar},
    {EXPR, {IDENT, LPAREN, EXPR, RPAREN}, RuleAction::kCall},
    {EXPR, {IDENT, LPAREN, RPAREN}, RuleAction::kCallEmpty},
    {EXPR, {EXPR, DOT, IDENT}, RuleAction::kCall, 2},
};

inline constexpr std::size_t kRuleCount = std::size(kRules);

// The numbers the rules' own texts print: the reader of the stream takes
// every negative number for the factor of prefix minus, so no rule may
// print another.
constexpr bool rules_print_only_the_negative_factor() {
  for (const Rule& rule : kRules) {
    std::string_view text = rule.text;
    for (std::size_t at = text.find(output_format::kNumber); at != std::string_view::npos;
         at = text.find(output_format::kNumber, at + 1)) {
      std::string_view body = text.substr(at + output_format::kNumber.size());
      if (body.substr(0, body.find(output_format::kClose)) != output_format::kNegativeFactor) return false;
    }
  }
  return true;
}
static_assert(rules_print_only_the_negative_factor(), "a rule prints a number the reader does not expect");

// A parse action names its rule in one byte (parse_tables.h).
static_assert(kRuleCount <= 256, "too many rules for the parse tables' format");

// The parse loop reads a rule's operand from the stack: it must lie inside
// the rule.
static_assert(std::all_of(std::begin(kRules), std::end(kRules),
                          [](const Rule& r) { return r.operand < r.length; }),
              "a rule's operand is not on its right side");

// The level and grouping of a terminal as the right operand's follower: the
// look-ahead Y in "expr X expr . Y".
constexpr Precedence token_precedence(int token_code) {
  for (const TokenPrecedence& t : kTokenPrecedence) {
    if (t.token == token_code) return t.precedence;
  }
  return {};
}

// The level that settles a shift/reduce choice in favour of reducing by
// `rule`: the one the rule sets, or else its last terminal's.
constexpr Precedence rule_precedence(const Rule& rule) {
  if (rule.precedence.level != 0) return rule.precedence;
  for (int i = rule.length; i-- > 0;) {
    const int symbol = rule.rhs[static_cast<std::size_t>(i)];
    if (is_terminal(symbol)) return token_precedence(symbol);
  }
  return {};
}

// "expr -> expr PLUS expr" and the like, for comments and messages.
std::string symbol_name(int symbol);

}  // namespace zelk

#endif  // ZELK_PARSER_GRAMMAR_H_
