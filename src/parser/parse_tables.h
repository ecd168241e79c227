// The LALR(1) parse tables of the statement grammar.
//
// parse_tables.inc holds them as a commented list, state by state, each state
// introduced by the items it holds; make_parse_tables writes that file from
// the grammar table (grammar.h), and a test checks that the two agree. The
// list is expanded here, at compile time, into dense tables indexed by state
// and symbol, so that the parse loop does one lookup per decision.
#ifndef ZELK_PARSER_PARSE_TABLES_H_
#define ZELK_PARSER_PARSE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "parser/grammar.h"
#include "scanner/token_kind.h"

namespace zelk {

enum class ParseActionKind : std::uint8_t { kError, kShift, kReduce, kAccept };

struct ParseAction {
  ParseActionKind kind = ParseActionKind::kError;
  std::uint8_t target = 0;  // the state shifted to, or the rule reduced by
};

// The symbol of an entry that reduces without reading a look-ahead: the only
// action left in its state once precedence has settled every choice.
inline constexpr int kAnyToken = -1;

// One entry of the list. For a terminal (or kAnyToken) `action` is what the
// state does on it; for a nonterminal, action.target is the goto state.
struct ParseTableEntry {
  int state;
  int symbol;
  ParseAction action;
};

constexpr ParseAction shift(int state) { return {ParseActionKind::kShift, static_cast<std::uint8_t>(state)}; }
constexpr ParseAction reduce(int rule) { return {ParseActionKind::kReduce, static_cast<std::uint8_t>(rule)}; }
constexpr ParseAction go_to(int state) { return shift(state); }
inline constexpr ParseAction kAcceptAction{ParseActionKind::kAccept, 0};

// Defines kParseStateCount and kParseTableEntries.
#include "parser/parse_tables.inc"

struct ParseTables {
  std::array<std::array<ParseAction, kTerminalCount>, kParseStateCount> action{};
  std::array<std::array<std::uint8_t, kNonterminalCount>, kParseStateCount> goto_state{};
  // The rule a state reduces by without a look-ahead, or 0 where it reads one.
  std::array<std::uint8_t, kParseStateCount> unconditional_rule{};
};

constexpr ParseTables build_parse_tables() {
  ParseTables t;
  for (const ParseTableEntry& e : kParseTableEntries) {
    auto state = static_cast<std::size_t>(e.state);
    if (e.symbol == kAnyToken) {
      t.unconditional_rule[state] = e.action.target;
    } else if (is_terminal(e.symbol)) {
      t.action[state][static_cast<std::size_t>(terminal_index(e.symbol))] = e.action;
    } else {
      t.goto_state[state][static_cast<std::size_t>(nonterminal_index(e.symbol))] = e.action.target;
    }
  }
  return t;
}

inline constexpr ParseTables kParseTables = build_parse_tables();

}  // namespace zelk

#endif  // ZELK_PARSER_PARSE_TABLES_H_
