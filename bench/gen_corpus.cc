// gen_corpus: writes a benchmark input for zelk to standard output.
//
//   gen_corpus --bytes N [--names K] [--seed S]
//       about N bytes of statements (the last one complete), with names drawn
//       from K distinct names (default 1000, at most 1,000,000,000)
//   gen_corpus --literal N [--seed S]
//       one statement `s = "…"` whose double-quoted literal holds N bytes
//   gen_corpus --identifier N [--seed S]
//       one statement `x = name` whose name is N bytes long
//
// Sizes take a k, M or G suffix (powers of 1024): --bytes 100M. The same
// arguments give the same bytes on every run and every machine.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "corpus.h"

namespace {

[[noreturn]] void usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "gen_corpus: %s\n", problem);
  std::fputs(
      "usage: gen_corpus --bytes N [--names K] [--seed S]\n"
      "       gen_corpus --literal N [--seed S]\n"
      "       gen_corpus --identifier N [--seed S]\n"
      "sizes take a k, M or G suffix (powers of 1024)\n",
      stderr);
  std::exit(2);
}

std::uint64_t parse_size(const char* option, const char* text) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || *text == '-') {
    std::fprintf(stderr, "gen_corpus: %s needs a number, not '%s'\n", option, text);
    usage(nullptr);
  }
  std::uint64_t scale = 1;
  std::string_view suffix(end);
  if (suffix == "k" || suffix == "K") {
    scale = std::uint64_t{1} << 10;
  } else if (suffix == "m" || suffix == "M") {
    scale = std::uint64_t{1} << 20;
  } else if (suffix == "g" || suffix == "G") {
    scale = std::uint64_t{1} << 30;
  } else if (!suffix.empty()) {
    std::fprintf(stderr, "gen_corpus: %s: unknown suffix '%s'\n", option, end);
    usage(nullptr);
  }
  return static_cast<std::uint64_t>(v) * scale;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { kNone, kStatements, kLiteral, kIdentifier };
  Mode mode = Mode::kNone;
  std::uint64_t size = 0;
  std::uint64_t names = 1000;
  std::uint64_t seed = 1;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "-h" || arg == "--help") usage(nullptr);
    if (i + 1 >= argc) usage("every option takes a value");
    const char* value = argv[++i];
    Mode chosen = Mode::kNone;
    if (arg == "--bytes") {
      chosen = Mode::kStatements;
    } else if (arg == "--literal") {
      chosen = Mode::kLiteral;
    } else if (arg == "--identifier") {
      chosen = Mode::kIdentifier;
    } else if (arg == "--names") {
      names = parse_size("--names", value);
    } else if (arg == "--seed") {
      seed = parse_size("--seed", value);
    } else {
      std::fprintf(stderr, "gen_corpus: unknown option '%s'\n", argv[i - 1]);
      usage(nullptr);
    }
    if (chosen != Mode::kNone) {
      if (mode != Mode::kNone) usage("give one of --bytes, --literal and --identifier");
      mode = chosen;
      size = parse_size(argv[i - 1], value);
    }
  }
  if (mode == Mode::kNone) usage("give one of --bytes, --literal and --identifier");
  if (names == 0 || names > 1000000000) usage("--names must be from 1 to 1000000000");
  if (mode == Mode::kIdentifier && size == 0) usage("--identifier must be at least 1");

  // The buffer of `out` already does the blocking; stdio need not copy.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  zelk_bench::Out out(stdout);
  zelk_bench::Generator gen(static_cast<std::uint32_t>(names), seed);
  bool ok = false;
  switch (mode) {
    case Mode::kStatements:
      ok = gen.statements(out, size);
      break;
    case Mode::kLiteral:
      ok = gen.long_literal(out, size);
      break;
    case Mode::kIdentifier:
      ok = gen.long_identifier(out, size);
      break;
    case Mode::kNone:
      break;
  }
  if (!ok) {
    // A reader that stops early (`gen_corpus ... | head`) is no error worth
    // a message, but the status says the corpus is incomplete.
    if (errno != EPIPE) std::fprintf(stderr, "gen_corpus: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
