// The facts of where a translation stopped, for the differential tests: on
// one line, so that two runs' facts compare with their difference shown,
// and held against the input itself: the offset lies on the token whose
// text the diagnostic shows.
#ifndef ZELK_TESTS_ERROR_PLACE_H_
#define ZELK_TESTS_ERROR_PLACE_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "io/memory_source.h"
#include "scanner/scanner.h"
#include "zelk/zelk.h"

namespace zelk_test {

inline std::string describe_error(int kind, int line, std::uint64_t offset, std::uint64_t length,
                                  std::uint64_t column, std::string_view text, std::string_view message) {
  return "kind " + std::to_string(kind) + " line " + std::to_string(line) + " at " + std::to_string(offset) +
         "+" + std::to_string(length) + " column " + std::to_string(column) + " text " +
         ::testing::PrintToString(std::string(text)) + " " + std::string(message);
}

inline std::string describe(const std::optional<zelk::Error>& e) {
  if (!e) return "none";
  std::string s = describe_error(static_cast<int>(e->kind), e->line, e->offset, e->length, e->column, e->text,
                                 e->message);
  for (const zelk::ErrorNote& n : e->notes)
    s += " note " + std::to_string(static_cast<int>(n.kind)) + "@" + std::to_string(n.offset) + "+" +
         std::to_string(n.length);
  return s;
}

inline std::string describe(const std::optional<zelk::ErrorPlace>& e) {
  if (!e) return "none";
  std::string s = describe_error(static_cast<int>(e->kind), e->line, e->offset, e->length,
                                 e->offset - e->line_start + 1, e->text, e->message);
  for (const zelk::ScanNote& n : e->notes)
    s += " note " + std::to_string(static_cast<int>(n.kind)) + "@" + std::to_string(n.offset) + "+" +
         std::to_string(n.length);
  return s;
}

// The first token of `bytes` scanned on their own: its kind, its text, and
// the bytes it took with what the scanner passed over before it.
struct Scanned {
  int kind;
  std::string text;
};
inline Scanned scan_alone(std::string_view bytes) {
  zelk::MemorySource source(bytes);
  zelk::Scanner scanner(source, 1);
  int kind = scanner.next_token();
  return {kind, std::string(scanner.token_text())};
}

// Whether `e`, from a translation of `input`, lies on its token: the bytes
// at its offset are, scanned on their own, exactly one token with the text
// the diagnostic shows; at the end of the input there are none. The column
// counts from the last newline before the offset; each note is what its
// kind says and lies in order before the token.
inline ::testing::AssertionResult on_its_token(std::string_view input, const zelk::Error& e) {
  if (e.offset > input.size() || e.length > input.size() - e.offset)
    return ::testing::AssertionFailure() << "past the input: " << describe(e);
  const std::size_t newline = e.offset == 0 ? std::string_view::npos : input.rfind('\n', e.offset - 1);
  const std::uint64_t column = e.offset - (newline == std::string_view::npos ? 0 : newline + 1) + 1;
  if (e.column != column) return ::testing::AssertionFailure() << "column " << column << ": " << describe(e);
  if (e.kind != zelk::Error::Kind::kFatal) {
    if (e.length == 0) {
      if (e.offset != input.size() || !e.text.empty())
        return ::testing::AssertionFailure() << "no token before the end: " << describe(e);
    } else {
      const std::string_view token = input.substr(e.offset, e.length);
      const Scanned alone = scan_alone(token);
      const Scanned whole_token = scan_alone(std::string(token) + " ");
      if (alone.text != e.text || whole_token.text != e.text)
        return ::testing::AssertionFailure()
               << "scanned alone: " << ::testing::PrintToString(alone.text) << ": " << describe(e);
    }
  }
  std::uint64_t after = 0;
  for (const zelk::ErrorNote& n : e.notes) {
    if (n.offset < after || n.length == 0 || n.offset + n.length > e.offset)
      return ::testing::AssertionFailure() << "notes out of order: " << describe(e);
    after = n.offset + n.length;
    const std::string_view bytes = input.substr(n.offset, n.length);
    bool fits = false;
    switch (n.kind) {
      case zelk::ErrorNote::Kind::kCommentJoin:
        fits = bytes.front() == '#' && bytes.back() == '\n' && bytes.find('\n') == bytes.size() - 1;
        break;
      case zelk::ErrorNote::Kind::kContinuation:
        fits = bytes == "\\\n";
        break;
      case zelk::ErrorNote::Kind::kSkipped:
        // Bytes that no token takes, and no blank among them.
        fits = scan_alone(bytes).kind == zelk::END_OF_INPUT && bytes.find_first_of(" \t\n") == bytes.npos;
        break;
    }
    if (!fits)
      return ::testing::AssertionFailure()
             << "note " << ::testing::PrintToString(std::string(bytes)) << ": " << describe(e);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zelk_test

#endif  // ZELK_TESTS_ERROR_PLACE_H_
