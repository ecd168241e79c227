// The read model (read_model.h) for the program tests:
//
//   read_model_tool input KIND SIZE AT AFTER FILE
//     writes to FILE an input with a long match of SIZE bytes of KIND
//     (read_model::long_line) beginning at byte AT, then AFTER bytes of
//     statements and a syntax error; prints the error's offset.
//   read_model_tool left FILE STOP [SKIP]
//     prints how many bytes of FILE a reader that began at byte SKIP
//     leaves unread when its run stops at the token at byte STOP (counted
//     from SKIP).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "read_model.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "input" && argc == 7) {
    const read_model::Input in = read_model::input_around(
        read_model::long_line(argv[2][0], std::strtoull(argv[3], nullptr, 10)),
        std::strtoull(argv[4], nullptr, 10), std::strtoull(argv[5], nullptr, 10), true);
    std::ofstream(argv[6], std::ios::binary) << in.text;
    std::cout << in.stop << "\n";
    return 0;
  }
  if (what == "left" && (argc == 4 || argc == 5)) {
    std::ifstream file(argv[2], std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    text.erase(0, argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 0);
    std::cout << text.size() - read_model::read_end_at_stop(text, std::strtoull(argv[3], nullptr, 10))
              << "\n";
    return 0;
  }
  std::fprintf(stderr, "usage: read_model_tool input KIND SIZE AT AFTER FILE | left FILE STOP [SKIP]\n");
  return 2;
}
