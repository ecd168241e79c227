// make_parse_tables: writes parse_tables.inc, the LALR(1) tables of the
// statement grammar, from the grammar table in grammar.h, to standard
// output. The target parse_tables writes the committed file with it:
//
//   cmake --build build --target parse_tables
//
// The automaton is built in two passes: first the LR(0) item sets, numbered
// breadth-first with the symbols of each state taken in ascending code order,
// then their LALR(1) look-ahead sets, propagated to a fixed point. States of
// the same core are thus one state from the start, which is what LALR(1)
// merging by core would give. Shift/reduce choices are settled by the
// precedence of the rule and of the look-ahead token; a choice precedence
// cannot settle, or any reduce/reduce choice, is a fault of the grammar, and
// the program then writes nothing but a message and exits with status 1.
#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parser/grammar.h"
#include "scanner/token_kind.h"

namespace zelk {
namespace {

using TokenSet = std::bitset<kTerminalCount>;  // by terminal_index

struct Item {
  int rule;
  int dot;  // right-side symbols already recognised
  auto operator<=>(const Item&) const = default;
};

struct State {
  std::vector<Item> items;          // the kernel, sorted, then the closure
  std::vector<TokenSet> lookahead;  // one per item
  std::map<int, int> transitions;   // symbol -> state, in symbol order
};

const Rule& rule_of(const Item& item) { return kRules[static_cast<std::size_t>(item.rule)]; }

// The symbol after the dot, or -1 when the item is complete.
int next_symbol(const Item& item) {
  const Rule& r = rule_of(item);
  return item.dot < r.length ? r.rhs[static_cast<std::size_t>(item.dot)] : -1;
}

std::vector<int> terminal_codes() {
  std::vector<int> codes{END_OF_INPUT};
  for (int code = NEWLINE; code <= UNCLOSED_STRING; ++code) codes.push_back(code);
  return codes;
}

// The spelling of a symbol as an enumerator, for the table entries;
// symbol_name gives a nonterminal as its enumerator in lower case.
std::string enum_name(int symbol) {
  if (is_terminal(symbol)) return std::string(token_kind_name(symbol));
  std::string name = symbol_name(symbol);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

// Adds `from` to `into`; true if `into` grew.
bool merge(TokenSet& into, const TokenSet& from) {
  const TokenSet before = into;
  into |= from;
  return into != before;
}

// FIRST of every nonterminal, and whether it derives the empty string. The
// grammar has no empty rule, but the look-ahead pass stays right if one is
// added.
struct FirstSets {
  std::vector<TokenSet> first = std::vector<TokenSet>(kNonterminalCount);
  std::vector<bool> nullable = std::vector<bool>(kNonterminalCount);

  // FIRST of rhs[from..] of `rule`, and whether all of it can vanish.
  std::pair<TokenSet, bool> of_rest(const Rule& rule, int from) const {
    TokenSet result;
    for (int i = from; i < rule.length; ++i) {
      const int symbol = rule.rhs[static_cast<std::size_t>(i)];
      if (is_terminal(symbol)) {
        result.set(static_cast<std::size_t>(terminal_index(symbol)));
        return {result, false};
      }
      const auto n = static_cast<std::size_t>(nonterminal_index(symbol));
      result |= first[n];
      if (!nullable[n]) return {result, false};
    }
    return {result, true};
  }
};

FirstSets compute_first_sets() {
  FirstSets sets;
  for (bool changed = true; changed;) {
    changed = false;
    for (const Rule& rule : kRules) {
      const auto n = static_cast<std::size_t>(nonterminal_index(rule.lhs));
      const auto [first, nullable] = sets.of_rest(rule, 0);
      changed |= merge(sets.first[n], first);
      if (nullable && !sets.nullable[n]) sets.nullable[n] = changed = true;
    }
  }
  return sets;
}

// LR(0) closure: every rule of a nonterminal that follows a dot, at its start.
State make_state(std::vector<Item> kernel) {
  std::sort(kernel.begin(), kernel.end());
  State state{kernel, {}, {}};
  std::vector<bool> expanded(kNonterminalCount);
  for (std::size_t i = 0; i < state.items.size(); ++i) {
    const int symbol = next_symbol(state.items[i]);
    if (symbol < 0 || is_terminal(symbol)) continue;
    const auto n = static_cast<std::size_t>(nonterminal_index(symbol));
    if (expanded[n]) continue;
    expanded[n] = true;
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      if (kRules[r].lhs == symbol) state.items.push_back({static_cast<int>(r), 0});
    }
  }
  state.lookahead.resize(state.items.size());
  return state;
}

std::vector<State> build_lr0_states() {
  std::vector<State> states{make_state({{0, 0}})};
  std::map<std::vector<Item>, int> by_kernel{{states[0].items, 0}};
  for (std::size_t s = 0; s < states.size(); ++s) {
    std::map<int, std::vector<Item>> kernels;  // symbol order fixes numbering
    for (const Item& item : states[s].items) {
      const int symbol = next_symbol(item);
      // Nothing follows the end of the input: the state that sees it next
      // accepts instead of shifting, so there is no state after it.
      if (symbol >= 0 && symbol != END_OF_INPUT) {
        kernels[symbol].push_back({item.rule, item.dot + 1});
      }
    }
    for (auto& [symbol, kernel] : kernels) {
      std::sort(kernel.begin(), kernel.end());
      auto [it, is_new] = by_kernel.try_emplace(kernel, static_cast<int>(states.size()));
      if (is_new) states.push_back(make_state(kernel));
      states[s].transitions[symbol] = it->second;
    }
  }
  return states;
}

// Spreads look-aheads from each item to the closure items it brings in and
// to its successor in the goto state, until nothing grows. The item of rule
// 0 needs none: its own END_OF_INPUT ends every derivation.
void compute_lookaheads(std::vector<State>& states) {
  const FirstSets first_sets = compute_first_sets();
  for (bool changed = true; changed;) {
    changed = false;
    for (State& state : states) {
      for (std::size_t i = 0; i < state.items.size(); ++i) {
        const Item item = state.items[i];
        const int symbol = next_symbol(item);
        if (symbol < 0) continue;
        if (!is_terminal(symbol)) {
          auto [follow, rest_nullable] = first_sets.of_rest(rule_of(item), item.dot + 1);
          if (rest_nullable) follow |= state.lookahead[i];
          for (std::size_t j = 0; j < state.items.size(); ++j) {
            if (state.items[j].dot == 0 && rule_of(state.items[j]).lhs == symbol) {
              changed |= merge(state.lookahead[j], follow);
            }
          }
        }
        const auto to = state.transitions.find(symbol);
        if (to == state.transitions.end()) continue;
        State& target = states[static_cast<std::size_t>(to->second)];
        const Item moved{item.rule, item.dot + 1};
        const auto at = std::find(target.items.begin(), target.items.end(), moved);
        changed |=
            merge(target.lookahead[static_cast<std::size_t>(at - target.items.begin())], state.lookahead[i]);
      }
    }
  }
}

bool conflict(int state, const char* what, int rule, int token) {
  std::fprintf(stderr, "make_parse_tables: state %d: %s between rule %d and %s\n", state, what, rule,
               enum_name(token).c_str());
  return false;
}

// Settles a shift/reduce choice as yacc does: the higher level wins; on an
// equal level, left grouping reduces and right grouping shifts. Returns
// false when either side has no level, or the level has no grouping.
bool settle(int state, int rule, int token, bool& reduce) {
  const int rule_level = rule_precedence(kRules[static_cast<std::size_t>(rule)]).level;
  const Precedence token_level = token_precedence(token);
  if (rule_level == 0 || token_level.level == 0 ||
      (rule_level == token_level.level && token_level.assoc == Assoc::kNone)) {
    return conflict(state, "shift/reduce conflict not settled by precedence", rule, token);
  }
  reduce = rule_level > token_level.level ||
           (rule_level == token_level.level && token_level.assoc == Assoc::kLeft);
  return true;
}

std::string item_text(const Item& item) {
  const Rule& rule = rule_of(item);
  std::string text = symbol_name(rule.lhs);
  text += " ->";
  for (int i = 0; i <= rule.length; ++i) {
    if (i == item.dot) text += " .";
    if (i == rule.length) break;
    text += ' ';
    text += symbol_name(rule.rhs[static_cast<std::size_t>(i)]);
  }
  return text;
}

std::string set_text(const TokenSet& set) {
  std::string text = "[";
  for (const int code : terminal_codes()) {
    if (!set.test(static_cast<std::size_t>(terminal_index(code)))) continue;
    if (text.size() > 1) text += ", ";
    text += symbol_name(code);
  }
  return text + ']';
}

struct Entry {
  std::string symbol;  // an enumerator, or kAnyToken
  std::string action;
};

// The entries of one state, or false after reporting a conflict.
bool state_entries(const std::vector<State>& states, int s, std::vector<Entry>& entries) {
  const State& state = states[static_cast<std::size_t>(s)];
  const bool accepts = std::find(state.items.begin(), state.items.end(), Item{0, 1}) != state.items.end();
  bool shifts = false;
  std::vector<int> reduced_rules;
  for (const int code : terminal_codes()) {
    const auto to = state.transitions.find(code);
    const bool can_shift = to != state.transitions.end() || (accepts && code == END_OF_INPUT);
    int reducer = -1;
    for (std::size_t i = 0; i < state.items.size(); ++i) {
      if (next_symbol(state.items[i]) >= 0 ||
          !state.lookahead[i].test(static_cast<std::size_t>(terminal_index(code)))) {
        continue;
      }
      if (reducer >= 0) return conflict(s, "reduce/reduce conflict", reducer, code);
      reducer = state.items[i].rule;
    }
    bool reduce = !can_shift;
    if (can_shift && reducer >= 0 && !settle(s, reducer, code, reduce)) return false;
    if (reducer >= 0 && reduce) {
      entries.push_back({enum_name(code), "reduce(" + std::to_string(reducer) + ")"});
      if (std::find(reduced_rules.begin(), reduced_rules.end(), reducer) == reduced_rules.end()) {
        reduced_rules.push_back(reducer);
      }
    } else if (can_shift) {
      shifts = true;
      entries.push_back({enum_name(code), to == state.transitions.end()
                                              ? "kAcceptAction"
                                              : "shift(" + std::to_string(to->second) + ")"});
    }
  }
  // With nothing to shift and one rule to reduce by, the look-ahead cannot
  // change what the state does, so it is not read at all.
  if (!shifts && reduced_rules.size() == 1) {
    entries.clear();
    entries.push_back({"kAnyToken", "reduce(" + std::to_string(reduced_rules[0]) + ")"});
  }
  for (const auto& [symbol, target] : state.transitions) {
    if (!is_terminal(symbol)) {
      entries.push_back({enum_name(symbol), "go_to(" + std::to_string(target) + ")"});
    }
  }
  return true;
}

int run() {
  std::vector<State> states = build_lr0_states();
  compute_lookaheads(states);
  // A ParseAction holds its state number in one byte (and its rule number,
  // which grammar.h checks).
  if (states.size() > 256) {
    std::fprintf(stderr, "make_parse_tables: %zu states do not fit the table format\n", states.size());
    return 1;
  }

  // Every state is settled before anything is written, so a conflict leaves
  // no half-written table behind.
  std::vector<std::vector<Entry>> entries(states.size());
  for (std::size_t s = 0; s < states.size(); ++s) {
    if (!state_entries(states, static_cast<int>(s), entries[s])) return 1;
  }

  std::printf(
      "// The LALR(1) parse tables of the statement grammar, written by\n"
      "// make_parse_tables from the grammar table in grammar.h. Do not edit this\n"
      "// file by hand; regenerate it:\n"
      "//   cmake --build build --target parse_tables\n"
      "//\n"
      "// Each state lists its items; a complete item shows its look-ahead set, of\n"
      "// which the entries keep the tokens that precedence did not give to a shift.\n"
      "\n"
      "inline constexpr int kParseStateCount = %zu;\n"
      "\n"
      "inline constexpr ParseTableEntry kParseTableEntries[] = {\n",
      states.size());
  for (std::size_t s = 0; s < states.size(); ++s) {
    const State& state = states[s];
    std::printf("%s    // State %zu\n", s == 0 ? "" : "\n", s);
    for (std::size_t i = 0; i < state.items.size(); ++i) {
      const bool complete = next_symbol(state.items[i]) < 0;
      std::printf("    //   %s%s%s\n", item_text(state.items[i]).c_str(), complete ? "  " : "",
                  complete ? set_text(state.lookahead[i]).c_str() : "");
    }
    for (const Entry& e : entries[s]) {
      std::printf("    {%zu, %s, %s},\n", s, e.symbol.c_str(), e.action.c_str());
    }
  }
  std::printf("};\n");
  return 0;
}

}  // namespace
}  // namespace zelk

int main() { return zelk::run(); }
