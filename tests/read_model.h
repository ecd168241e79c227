// A model of where a sequential reader's reads end, made apart from the
// scanner and its tables: the token rules written out as plain loops, and
// the refill as its rule says it (each read asks for the room the bytes of
// the match in progress leave in a buffer that doubles from 16 KiB, and for
// 8 KiB at most). The tests hold every path's reads, and the bytes it
// leaves unread after a stop, against it.
#ifndef ZELK_TESTS_READ_MODEL_H_
#define ZELK_TESTS_READ_MODEL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace read_model {

// One match of the token rules: its first byte, the first byte the reader
// keeps of it (a double-quoted literal's opening quote is not kept), and
// the last byte it looks at: its own last byte, or the byte after it that
// shows it cannot go on; the input's size when it reads to the end.
struct Match {
  std::uint64_t start;
  std::uint64_t kept_from;
  std::uint64_t last;
};

inline bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The matches in the order the scanner makes them, ending with the match
// at the end that finds no byte.
inline std::vector<Match> matches(std::string_view in) {
  const std::uint64_t n = in.size();
  auto at = [&](std::uint64_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  std::vector<Match> out;
  std::uint64_t i = 0;
  while (i < n) {
    const int c = at(i);
    std::uint64_t next = i + 1;  // where the next match begins
    std::uint64_t last = i;
    std::uint64_t kept_from = i;
    if (c == '"') {
      // The body up to the first quote no backslash keeps, or the end.
      kept_from = i + 1;
      std::uint64_t j = i + 1;
      while (j < n && at(j) != '"') j += at(j) == '\\' ? 2U : 1U;
      last = std::min(j, n);
      next = last + 1;
    } else if (c == '\'' || c == '#') {
      // Up to the closing quote or the newline; where none comes, the
      // whole rest is read and the one byte skipped.
      const std::size_t close = in.find(c == '\'' ? '\'' : '\n', i + 1);
      last = close == std::string_view::npos ? n : close;
      next = close == std::string_view::npos ? i + 1 : close + 1;
    } else if (c == '\\') {
      last = i + 1;
      next = at(i + 1) == '\n' ? i + 2 : i + 1;
    } else if (letter(static_cast<unsigned char>(c))) {
      std::uint64_t j = i + 1;
      while (letter(static_cast<unsigned char>(at(j))) || digit(static_cast<unsigned char>(at(j)))) ++j;
      last = j;
      next = j;
    } else if (digit(static_cast<unsigned char>(c)) || c == '.') {
      // digits, or digits, `.` and digits, then maybe `e`, a sign and
      // digits: the longest part that is a number (or `.` alone), and the
      // byte that stopped it.
      std::uint64_t j = i;
      std::uint64_t accepted = i + 1;  // a lone `.` is DOT
      auto digits = [&] {
        std::uint64_t from = j;
        while (digit(static_cast<unsigned char>(at(j)))) ++j;
        return j > from;
      };
      bool fraction = false;
      if (digits()) accepted = j;
      if (at(j) == '.') {
        ++j;
        if (digits()) {
          accepted = j;
          fraction = true;
        }
      }
      if (fraction && (at(j) == 'e' || at(j) == 'E')) {
        ++j;
        if (at(j) == '+' || at(j) == '-') ++j;
        if (digits()) accepted = j;
      }
      last = j;
      next = accepted;
    } else if (c == '&' || c == '|') {
      last = i + 1;
      next = at(i + 1) == c ? i + 2 : i + 1;
    } else if (c == '!' || c == '=' || c == '<' || c == '>') {
      const int d = at(i + 1);
      const bool pair = d == '=' || (c == '<' && d == '>');
      last = i + 1;
      next = pair ? i + 2 : i + 1;
    }
    // Every other byte is a match of its own that looks at nothing after
    // it: newline, blank, tab, `,` `+` `-` `*` `/` `(` `)`, skipped bytes.
    out.push_back({i, kept_from, last});
    i = next;
  }
  out.push_back({n, n, n});
  return out;
}

// The ends of the reads of the whole input, in order, the last one at its
// size (after which one more read finds nothing).
inline std::vector<std::uint64_t> read_ends(std::string_view in) {
  const std::vector<Match> ms = matches(in);
  std::vector<std::uint64_t> ends;
  std::uint64_t capacity = 16384;
  std::uint64_t b = 0;
  std::size_t m = 0;
  while (b < in.size()) {
    // The match that meets the end of the bytes read: the first to look
    // at byte b.
    while (ms[m].last < b) ++m;
    const std::uint64_t keep = b - std::min(b, ms[m].kept_from);
    while (capacity < keep + 2) capacity *= 2;
    b = std::min<std::uint64_t>(in.size(), b + std::min<std::uint64_t>(capacity - keep - 1, 8192));
    ends.push_back(b);
  }
  return ends;
}

// Where the reads end when the run stops at the token that begins at
// `stop` (a syntax error there): at the end of the read that holds the
// last byte looked at by then.
inline std::uint64_t read_end_at_stop(std::string_view in, std::uint64_t stop) {
  std::uint64_t needed = 0;
  for (const Match& m : matches(in)) {
    if (m.start > stop) break;
    needed = std::max(needed, m.last);
  }
  for (std::uint64_t end : read_ends(in)) {
    if (end > needed) return end;
  }
  return in.size();
}

// A line that holds one long match of `size` bytes, as the reader keeps
// it: a double-quoted literal ('"', and 'e' with escaped quotes, backslash
// pairs and newlines in it), a single-quoted one ('\''), a comment ('#'), a
// name ('n'), digits ('9') and a number with a fraction ('f').
inline std::string long_line(char kind, std::size_t size) {
  // (Appended piece by piece: GCC takes the sums of strings here for
  // overlapping copies.)
  std::string line;
  auto put = [&line](std::string_view head, std::size_t count, char byte, std::string_view tail) {
    line.append(head).append(count, byte).append(tail);
    return line;
  };
  switch (kind) {
    case '"':
      return put("s = \"", size, 'a', "\"\n");
    case 'e': {
      std::string body;
      for (std::size_t i = 0; body.size() < size; ++i)
        body += i % 3 == 0 ? "\\\"" : i % 3 == 1 ? "x\n" : "\\\\";
      body.resize(size);
      if (body.back() == '\\') body.back() = 'z';
      return put("s = \"" + body, 0, ' ', "\"\n");
    }
    case '\'':
      return put("q = '", size - 1, 'b', "'\n");
    case '#':
      return put("#", size - 1, 'c', "\n");
    case 'n':
      return put("n", size - 1, '7', " = 1\n");
    case '9':
      return put("x = ", size, '9', "\n");
    default:
      put("x = ", size / 2, '1', ".");
      return put("", size - 1 - size / 2, '2', "\n");
  }
}

// An input with the line `line` beginning at byte `at` (at least 2),
// between statements, then `after` bytes of statements, then, when
// `error`, a syntax error and a statement more. `stop` is where the run
// stops: the error's offset, or the input's size.
struct Input {
  std::string text;
  std::uint64_t stop;
};
inline Input input_around(const std::string& line, std::size_t at, std::size_t after, bool error) {
  std::string text;
  while (text.size() + 6 + 2 <= at) text += "y = 1\n";
  const std::size_t filler = at - text.size() - 2;
  text.append("#").append(filler, '-').append("\n");
  text += line;
  while (after >= 6) {
    text += "z = 2\n";
    after -= 6;
  }
  std::uint64_t stop = text.size();
  if (error) text += ")\nw = 3\n";
  return {text, stop};
}

}  // namespace read_model

#endif  // ZELK_TESTS_READ_MODEL_H_
