// The property that every output token's span holds, for the spans test and
// its fuzzer: the spans are in output order, one for each output token,
// each covering its token's bytes, so that they neither overlap nor leave a
// gap; and the input bytes of each, scanned on their own, are the token
// that the output token names: a name its VAR, =>, or call name; a
// number's text converts to the printed number; a literal's text is the
// STR or QSTR text; an operator's spelling is the one of its EXEC name;
// the statement's end a NEWLINE; the error's the token it stopped at.
#ifndef ZELK_TESTS_SPAN_CHECK_H_
#define ZELK_TESTS_SPAN_CHECK_H_

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/memory_source.h"
#include "scanner/scanner.h"
#include "zelk/zelk.h"

namespace zelk_test {

// The output token of a translation, as the reader reads it back.
struct OutToken {
  zelk_token_kind kind;
  std::string text;
  std::uint64_t offset;
};

inline std::vector<OutToken> read_back(std::string_view output) {
  std::vector<OutToken> tokens;
  zelk::Reader reader([&](const zelk_token& t) {
    tokens.push_back({t.kind, std::string(t.text, t.length), t.offset});
  });
  reader.feed(output);
  reader.finish();
  return tokens;
}

// The EXEC name that an operator token prints; a prefix `-` prints
// NUM[-1.000000e+00]EXEC[:mul,2] instead of :sub.
inline std::string_view operator_name(int kind) {
  switch (kind) {
    case zelk::PLUS:
      return ":add";
    case zelk::MINUS:
      return ":sub";
    case zelk::STAR:
      return ":mul";
    case zelk::SLASH:
      return ":div";
    case zelk::AND:
      return ":and";
    case zelk::OR:
      return ":or";
    case zelk::GT:
      return ":gt";
    case zelk::GE:
      return ":ge";
    case zelk::LT:
      return ":lt";
    case zelk::LE:
      return ":le";
    case zelk::EQ:
      return ":eq";
    case zelk::NE:
      return ":ne";
    case zelk::NOT:
      return ":not";
    default:
      return "";
  }
}

// How a number's text is printed: its value at single precision, in %e
// form, Inf for infinity.
inline std::string printed_number(const std::string& text) {
  const auto f = static_cast<float>(std::strtod(text.c_str(), nullptr));
  if (std::isinf(f)) return "Inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%e", static_cast<double>(f));
  return buffer;
}

// Empty when `spans` hold for the translation of `input` into `output`
// that stopped at `error`; otherwise what is wrong.
inline std::string check_spans(std::string_view input, std::string_view output,
                               const std::vector<zelk::Span>& spans,
                               const std::optional<zelk::Error>& error) {
  const std::vector<OutToken> tokens = read_back(output);
  if (tokens.size() != spans.size())
    return std::to_string(spans.size()) + " spans for " + std::to_string(tokens.size()) + " tokens";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const zelk::Span& s = spans[i];
    const OutToken& t = tokens[i];
    const std::uint64_t end = i + 1 < tokens.size() ? tokens[i + 1].offset : output.size();
    const std::string at = "span " + std::to_string(i) + ": ";
    if (s.output_offset != t.offset || s.output_offset + s.output_length != end)
      return at + "does not cover its output token";
    if (s.input_offset > input.size() || s.input_length > input.size() - s.input_offset)
      return at + "past the input";
    const std::string_view bytes = input.substr(s.input_offset, s.input_length);
    if (t.kind == ZELK_TOKEN_ERROR) {
      if (!error || error->offset != s.input_offset || error->length != s.input_length)
        return at + "not the error's token";
      continue;
    }
    zelk::MemorySource source(bytes);
    zelk::Scanner scanner(source, 1);
    const int kind = scanner.next_token();
    const std::string text(scanner.token_text());
    if (scanner.next_token() != zelk::END_OF_INPUT) return at + "more than one token";
    bool fits = false;
    switch (t.kind) {
      case ZELK_TOKEN_VAR:
      case ZELK_TOKEN_ASSIGN:
        fits = kind == zelk::IDENT && text == t.text;
        break;
      case ZELK_TOKEN_EXEC:
        if (!t.text.empty() && t.text[0] == ':') {
          if (kind == zelk::MINUS && t.text == ":mul") {
            fits = i > 0 && tokens[i - 1].kind == ZELK_TOKEN_NUM && tokens[i - 1].text == "-1.000000e+00" &&
                   spans[i - 1].input_offset == s.input_offset && spans[i - 1].input_length == s.input_length;
          } else {
            fits = operator_name(kind) == t.text;
          }
        } else {
          fits = kind == zelk::IDENT && text == t.text;
        }
        break;
      case ZELK_TOKEN_NUM:
        fits = (kind == zelk::NUMBER && printed_number(text) == t.text) ||
               (kind == zelk::MINUS && t.text == "-1.000000e+00");
        break;
      case ZELK_TOKEN_STR:
        fits = kind == zelk::STRING && text.substr(0, text.size() - 1) == t.text;
        break;
      case ZELK_TOKEN_QSTR:
        fits = kind == zelk::QSTRING && text.substr(1, text.size() - 2) == t.text;
        break;
      case ZELK_TOKEN_END:
        fits = kind == zelk::NEWLINE;
        break;
      case ZELK_TOKEN_ERROR:
        break;
    }
    if (!fits)
      return at + "input " + std::string(bytes) + " for output " +
             std::string(output.substr(t.offset, end - t.offset));
  }
  return {};
}

}  // namespace zelk_test

#endif  // ZELK_TESTS_SPAN_CHECK_H_
