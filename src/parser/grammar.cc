#include "parser/grammar.h"

namespace zelk {
namespace {

using enum RuleAction;

// Precedence levels, lowest first. COMMA and the comparisons group to the
// right, so a comma list or a comparison chain keeps every operand on the
// parse stack until it ends; everything else groups to the left. Level 7 is
// prefix MINUS and NOT: they are completed before any binary operator or DOT
// is read.
constexpr int kCommaLevel = 1;
constexpr int kLogicLevel = 2;
constexpr int kCompareLevel = 3;
constexpr int kDotLevel = 4;
constexpr int kAddLevel = 5;
constexpr int kMulLevel = 6;
constexpr int kPrefixLevel = 7;

// Rule 20 prints unary minus as a multiplication by the constant -1.0.
constexpr Rule kRules[] = {
    // number, left side, length, right side, action, operand, text, precedence
    {0, ACCEPT, 2, {PROGRAM, END_OF_INPUT}, kNone, 0, {}, 0},
    {1, PROGRAM, 1, {LINE}, kNone, 0, {}, 0},
    {2, PROGRAM, 2, {PROGRAM, LINE}, kNone, 0, {}, 0},
    {3, LINE, 2, {STATEMENT, NEWLINE}, kEndStatement, 0, {}, 0},
    {4, LINE, 1, {NEWLINE}, kNone, 0, {}, 0},
    {5, STATEMENT, 3, {IDENT, ASSIGN, EXPR}, kAssign, 0, {}, 0},
    {6, STATEMENT, 1, {EXPR}, kNone, 0, {}, 0},
    {7, EXPR, 3, {EXPR, COMMA, EXPR}, kComma, 0, {}, kCommaLevel},
    {8, EXPR, 3, {EXPR, AND, EXPR}, kText, 0, "EXEC[:and,2]", kLogicLevel},
    {9, EXPR, 3, {EXPR, OR, EXPR}, kText, 0, "EXEC[:or,2]", kLogicLevel},
    {10, EXPR, 3, {EXPR, GT, EXPR}, kText, 0, "EXEC[:gt,2]", kCompareLevel},
    {11, EXPR, 3, {EXPR, GE, EXPR}, kText, 0, "EXEC[:ge,2]", kCompareLevel},
    {12, EXPR, 3, {EXPR, LT, EXPR}, kText, 0, "EXEC[:lt,2]", kCompareLevel},
    {13, EXPR, 3, {EXPR, LE, EXPR}, kText, 0, "EXEC[:le,2]", kCompareLevel},
    {14, EXPR, 3, {EXPR, EQ, EXPR}, kText, 0, "EXEC[:eq,2]", kCompareLevel},
    {15, EXPR, 3, {EXPR, NE, EXPR}, kText, 0, "EXEC[:ne,2]", kCompareLevel},
    {16, EXPR, 3, {EXPR, PLUS, EXPR}, kText, 0, "EXEC[:add,2]", kAddLevel},
    {17, EXPR, 3, {EXPR, MINUS, EXPR}, kText, 0, "EXEC[:sub,2]", kAddLevel},
    {18, EXPR, 3, {EXPR, STAR, EXPR}, kText, 0, "EXEC[:mul,2]", kMulLevel},
    {19, EXPR, 3, {EXPR, SLASH, EXPR}, kText, 0, "EXEC[:div,2]", kMulLevel},
    {20, EXPR, 2, {MINUS, EXPR}, kText, 0, "NUM[-1.000000e+00]EXEC[:mul,2]", kPrefixLevel},
    {21, EXPR, 2, {NOT, EXPR}, kText, 0, "EXEC[:not,1]", kPrefixLevel},
    {22, EXPR, 3, {LPAREN, EXPR, RPAREN}, kNone, 0, {}, 0},
    {23, EXPR, 1, {NUMBER}, kNumber, 0, {}, 0},
    {24, EXPR, 1, {STRING}, kString, 0, {}, 0},
    {25, EXPR, 1, {QSTRING}, kQString, 0, {}, 0},
    {26, EXPR, 1, {IDENT}, kVar, 0, {}, 0},
    {27, EXPR, 4, {IDENT, LPAREN, EXPR, RPAREN}, kCall, 0, {}, 0},
    {28, EXPR, 3, {IDENT, LPAREN, RPAREN}, kCallEmpty, 0, {}, 0},
    {29, EXPR, 3, {EXPR, DOT, IDENT}, kCall, 2, {}, 0},
};

}  // namespace

std::span<const Rule> grammar_rules() { return kRules; }

Precedence token_precedence(int token_code) {
  switch (token_code) {
    case COMMA:
      return {kCommaLevel, Assoc::kRight};
    case AND:
    case OR:
      return {kLogicLevel, Assoc::kLeft};
    case EQ:
    case NE:
    case GT:
    case GE:
    case LT:
    case LE:
      return {kCompareLevel, Assoc::kRight};
    case DOT:
      return {kDotLevel, Assoc::kLeft};
    case PLUS:
    case MINUS:
      return {kAddLevel, Assoc::kLeft};
    case STAR:
    case SLASH:
      return {kMulLevel, Assoc::kLeft};
    default:
      return {0, Assoc::kNone};
  }
}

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
    case END_OF_INPUT:
      return "$end";
    default:
      return std::string(token_kind_name(symbol));
  }
}

}  // namespace zelk
