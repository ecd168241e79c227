// random_statements: writes the made-up statement text of statement_text.h
// to standard output, for the shell tests that want it.
//
//   random_statements LINES SEED
//
// The same arguments give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "statement_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: random_statements LINES SEED\n", stderr);
    return 2;
  }
  std::mt19937 rng(static_cast<std::mt19937::result_type>(std::strtoul(argv[2], nullptr, 10)));
  std::string text = zelk_test::random_statements(rng, std::strtoul(argv[1], nullptr, 10));
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
