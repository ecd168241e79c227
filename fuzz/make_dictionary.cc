// Writes the fuzzers' dictionary (libFuzzer's -dict= format, an entry a
// line) to standard output: the spellings of the operator and punctuation
// tokens, from the lexical automaton.
#include <cstdio>

#include "scanner/token_spellings.h"

int main() {
  for (const zelk::lexical::TokenSpelling& s : zelk::lexical::kTokenSpellings) {
    std::fputc('"', stdout);
    for (char c : s.text()) {
      if (c == '"' || c == '\\' || c < ' ' || c > '~') {
        std::printf("\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      } else {
        std::fputc(c, stdout);
      }
    }
    std::fputs("\"\n", stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
