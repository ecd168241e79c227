// The reader of the postfix stream: the tokens of every output form with
// their fields; writing them back gives zelk's output byte for byte, for
// the seed inputs of the fuzzers and random programs, fed whole and in
// random pieces; on bytes zelk could not have written, an error with its
// offset, the same however the bytes are cut, and known at the byte that
// begins no token; and the callback stopping the reading.
#include <gtest/gtest.h>
#include <zelk/zelk.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "format/postfix_reader.h"

namespace {

struct Tok {
  zelk_token_kind kind;
  std::string text;
  double value = 0;
  int count = 0;
  int line = 0;
  unsigned long long offset = 0;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << zelk::token_kind_name(t.kind) << "{" << t.text << "," << t.value << "," << t.count << ","
            << t.line << "@" << t.offset << "}";
}

struct Read {
  std::vector<Tok> tokens;
  std::string error;  // empty without one
  unsigned long long error_offset = 0;
  std::string written;  // the tokens in zelk's format
};

// Reads `stream` fed in pieces of the given sizes (the last takes the rest).
Read read(std::string_view stream, const std::vector<std::size_t>& sizes = {}) {
  Read r;
  zelk::Reader reader([&](const zelk_token& t) {
    r.tokens.push_back({t.kind, std::string(t.text, t.length), t.value, t.count, t.line, t.offset});
    zelk::append_token(r.written, t);
  });
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    n = std::min(n, stream.size() - at);
    reader.feed(stream.substr(at, n));
    at += n;
  }
  reader.feed(stream.substr(at));
  if (reader.finish()) {
    r.error = reader.error(&r.error_offset);
  }
  return r;
}

std::vector<std::size_t> random_sizes(std::mt19937& rng, std::size_t total) {
  std::vector<std::size_t> sizes;
  for (std::size_t sum = 0; sum < total; sum += sizes.back()) {
    sizes.push_back(rng() % 4 == 0 ? rng() % 300 : rng() % 5);
  }
  return sizes;
}

// Reading `output` of zelk, whole, a byte at a time and in random pieces:
// no error, the same tokens each time, and those tokens written back are
// `output`.
void expect_read_back(std::string_view output, std::mt19937& rng) {
  Read whole = read(output);
  ASSERT_EQ(whole.error, "") << "at " << whole.error_offset << " of\n" << output;
  ASSERT_EQ(whole.written, output);
  ASSERT_EQ(read(output, random_sizes(rng, output.size())).tokens, whole.tokens) << output;
  if (output.size() < 5000) {
    ASSERT_EQ(read(output, std::vector<std::size_t>(output.size(), 1)).tokens, whole.tokens) << output;
  }
}

// An expression of every kind of operand and operator.
std::string random_expression(std::mt19937& rng, int depth) {
  static const char* const operands[] = {"a",
                                         "b1",
                                         "_x",
                                         "2",
                                         ".5",
                                         "0",
                                         "1.5e+3",
                                         "3.5e308",
                                         "1e-44",
                                         "\"lit\"",
                                         "\"a\\\"b\nc]\"",
                                         "'q]]'",
                                         "'x\ny'",
                                         "\"]\"",
                                         "'\\'",
                                         "g()"};
  static const char* const operators[] = {" + ", "-",  "*", "/",  "==",   "!=",  "<>",
                                          "<",   "<=", ">", ">=", " && ", " || "};
  if (depth == 0 || rng() % 3 == 0) return operands[rng() % std::size(operands)];
  switch (rng() % 6) {
    case 0:
      return "-" + random_expression(rng, depth - 1);
    case 1:
      return "!" + random_expression(rng, depth - 1);
    case 2:
      return "(" + random_expression(rng, depth - 1) + ")";
    case 3:
      return random_expression(rng, depth - 1) + ".g";
    case 4:
      return "f(" + random_expression(rng, depth - 1) + ", " + random_expression(rng, depth - 1) + ")";
    default:
      return random_expression(rng, depth - 1) + operators[rng() % std::size(operators)] +
             random_expression(rng, depth - 1);
  }
}

// Statements, now and then with a comment, a continuation, a stray byte or
// an error.
std::string random_program(std::mt19937& rng) {
  static const char* const odd[] = {" # c\n", " \\\n", "$", "\r", "\"", "'", ")", "\\", "\n", "1e"};
  std::string s;
  for (std::size_t i = 0, n = 1 + rng() % 30; i < n; ++i) {
    if (rng() % 3 == 0) s += "v = ";
    s += random_expression(rng, 4);
    if (rng() % 15 == 0) s += odd[rng() % std::size(odd)];
    if (rng() % 40 != 0) s += "\n";
  }
  return s;
}

TEST(PostfixReader, ReadsBackTheOutputOfTheSeedInputs) {
  std::mt19937 rng(7);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZELK_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int first_line : {1, -3}) {
      SCOPED_TRACE(entry.path().string());
      expect_read_back(zelk::translate(input, first_line).output, rng);
    }
    ++files;
  }
  EXPECT_GT(files, 10);
}

TEST(PostfixReader, ReadsBackTheOutputOfRandomPrograms) {
  std::mt19937 rng(11);
  std::size_t bytes = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string output = zelk::translate(random_program(rng)).output;
    expect_read_back(output, rng);
    bytes += output.size();
  }
  EXPECT_GT(bytes, 100000U);
}

TEST(PostfixReader, ReadsBackLongTokensAndALargeOutput) {
  std::mt19937 rng(13);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "v = f(a, \"s]\", 1.5) + b.g\n";
  for (const std::string& input :
       {"s = \"" + std::string(300000, ']') + "\"\n",
        std::string(100000, 'n') + " = " + std::string(100000, 'm') + "\n", many}) {
    std::string output = zelk::translate(input).output;
    for (std::size_t size : {1U, 3U, 4096U, 70001U}) {
      Read r = read(output, std::vector<std::size_t>(output.size() / size + 1, size));
      ASSERT_EQ(r.error, "");
      ASSERT_EQ(r.written, output);
    }
  }
}

TEST(PostfixReader, TokensAndTheirFields) {
  const double kInf = HUGE_VAL;
  struct Case {
    std::string stream;
    std::vector<Tok> tokens;
  } cases[] = {
      {"VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n",
       {{ZELK_TOKEN_VAR, "a", 0, 0, 0, 0},
        {ZELK_TOKEN_NUM, "2.000000e+00", 2, 0, 0, 6},
        {ZELK_TOKEN_EXEC, "f", 0, 2, 0, 23},
        {ZELK_TOKEN_ASSIGN, "x", 0, 0, 0, 32},
        {ZELK_TOKEN_END, "\n", 0, 0, 0, 35}}},
      {"NUM[-1.000000e+00]EXEC[:mul,2]NUM[Inf]NUM[1.401298e-45]NUM[0.000000e+00]NUM[3.402823e+38]",
       {{ZELK_TOKEN_NUM, "-1.000000e+00", -1, 0, 0, 0},
        {ZELK_TOKEN_EXEC, ":mul", 0, 2, 0, 18},
        {ZELK_TOKEN_NUM, "Inf", kInf, 0, 0, 30},
        {ZELK_TOKEN_NUM, "1.401298e-45", 1.401298e-45, 0, 0, 38},
        {ZELK_TOKEN_NUM, "0.000000e+00", 0, 0, 0, 55},
        {ZELK_TOKEN_NUM, "3.402823e+38", 3.402823e+38, 0, 0, 72}}},
      {"STR[a]]b]QSTR[]]]]]STR[]QSTR[x\ny\\]EXEC[g,0]",
       {{ZELK_TOKEN_STR, "a]b", 0, 0, 0, 0},
        {ZELK_TOKEN_QSTR, "]]", 0, 0, 0, 9},
        {ZELK_TOKEN_STR, "", 0, 0, 0, 19},
        {ZELK_TOKEN_QSTR, "x\ny\\", 0, 0, 0, 24},
        {ZELK_TOKEN_EXEC, "g", 0, 0, 0, 34}}},
      {"VAR[a]ERROR[12: syntax error]",
       {{ZELK_TOKEN_VAR, "a"}, {ZELK_TOKEN_ERROR, "syntax error", 0, 0, 12, 6}}},
      {"ERROR[-7: yacc stack overflow]", {{ZELK_TOKEN_ERROR, "yacc stack overflow", 0, 0, -7, 0}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    Read r = read(c.stream);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.written, c.stream);
    EXPECT_EQ(r.tokens, c.tokens);
    EXPECT_EQ(read(c.stream, std::vector<std::size_t>(c.stream.size(), 1)).tokens, c.tokens);
  }
}

TEST(PostfixReader, ErrorsSayWhereAndWhatWasExpected) {
  struct Case {
    std::string stream;
    std::string error;
    unsigned long long offset;
    std::size_t tokens;  // read before it
  } cases[] = {
      {"VAR[a b]", "expected `]`", 5, 0},
      {"VAR[1a]", "expected a name", 4, 0},
      {"VAR[]", "expected a name", 4, 0},
      {"VAR[a]VAR[b", "expected `]`", 11, 1},
      {"NUM[2.0]", "expected a number as printed by %e", 7, 0},
      {"NUM[2.000000e+0]", "expected a number as printed by %e", 15, 0},
      {"NUM[02.000000e+00]", "expected a number as printed by %e", 5, 0},
      {"NUM[0.000001e+00]", "expected a number as printed by %e", 4, 0},
      {"NUM[" + std::string(40, '1') + "]", "expected `]`", 20, 0},
      {"NUM[" + std::string(40, 'n'), "expected `]`", 20, 0},
      {"NUM[inf]", "expected a number as printed by %e", 4, 0},
      {"NUM[2.000000e+00", "expected `]`", 16, 0},
      {"EXEC[f]", "expected a name, `,` and an operand count", 6, 0},
      {"EXEC[f,]", "expected an operand count", 7, 0},
      {"EXEC[f,02]", "expected an operand count", 7, 0},
      {"EXEC[f,3000000000]", "expected an operand count", 16, 0},
      {"EXEC[a:b,1]", "expected a name, `,` and an operand count", 6, 0},
      {"EXEC[f,1,2]", "expected an operand count", 8, 0},
      {"=>\n", "expected a name", 2, 0},
      {"=>9", "expected a name", 2, 0},
      {"ERROR[x: m]", "expected a line number", 6, 0},
      {"ERROR[1:m]", "expected `: ` and a message", 7, 0},
      {"ERROR[1: ]", "expected `: ` and a message", 7, 0},
      {"ERROR[1: a\nb]", "expected `]`", 10, 0},
      {"STR[abc", "expected the `]` that ends the literal", 7, 0},
      {"STR[abc]]", "expected the `]` that ends the literal", 9, 0},
      // Bytes that begin no token, such as a literal's text copied through
      // up to a backslash, which zelk never writes: the backslash and
      // what follows it stay in the STR.
      {"x = 1\n", "expected a token", 0, 0},
      {"VAR[a]NU", "expected a token", 6, 1},
      {"VAR[a]x\\STR[\ny]EXEC[:add,2]\n", "expected a token", 6, 1},
      {"\n\nx]STR[\\", "expected a token", 2, 2},
      {"p\nq\\\\STR[\ny]", "expected a token", 0, 0},
      {"\\\n", "expected a token", 0, 0},
      {"VAR[a]NUX[1]", "expected a token", 6, 1},
      {"EXEX[f,1]", "expected a token", 0, 0},
      {"ERR", "expected a token", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    for (const auto& sizes : {std::vector<std::size_t>{}, std::vector<std::size_t>(c.stream.size(), 1)}) {
      Read r = read(c.stream, sizes);
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.error_offset, c.offset);
      EXPECT_EQ(r.tokens.size(), c.tokens);
    }
  }
}

// What zelk prints for a number: "%e" of a float that is not negative
// (every number is rounded to single precision), with snprintf's "inf" as
// "Inf"; told here without the library's formatting.
std::string printed(float f) {
  if (std::isinf(f)) return "Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.6e", static_cast<double>(f));
  return text;
}

// Whether some float prints as `text` (of the form d.dddddde±dd): the one
// nearest it, or one beside that, in case the rounding through a double
// missed it.
bool some_float_prints(const std::string& text) {
  float f = static_cast<float>(std::strtod(text.c_str(), nullptr));
  for (float g : {std::nextafter(f, 0.0F), f, std::nextafter(f, HUGE_VALF)}) {
    if (!std::isinf(g) && printed(g) == text) return true;
  }
  return false;
}

// The number `text` as the only token, read by the fast path (the token
// fed whole, with 64 bytes after it) and by the general one (at the end
// of the stream, and fed a byte at a time): read as its own text with the
// double nearest it, or an error at the number's first byte plus `fault`.
void expect_number(const std::string& text, bool accepted, std::size_t fault = 0) {
  SCOPED_TRACE(text);
  const std::string token = "NUM[" + text + "]";
  const std::string after(64, '\n');
  double value = text == "Inf" ? HUGE_VAL : std::strtod(text.c_str(), nullptr);
  for (const auto& [stream, sizes] :
       {std::pair{token + after, std::vector<std::size_t>{}}, std::pair{token, std::vector<std::size_t>{}},
        std::pair{token, std::vector<std::size_t>(token.size(), 1)}}) {
    Read r = read(stream, sizes);
    if (accepted) {
      ASSERT_EQ(r.error, "");
      ASSERT_FALSE(r.tokens.empty());
      EXPECT_EQ(r.tokens[0], (Tok{ZELK_TOKEN_NUM, text, value, 0, 0, 0}));
    } else {
      EXPECT_EQ(r.error, "expected a number as printed by %e");
      EXPECT_EQ(r.error_offset, 4 + fault);
      EXPECT_TRUE(r.tokens.empty());
    }
  }
}

TEST(PostfixReader, ReadsTheNumbersZelkPrintsAndNoOthers) {
  const struct {
    const char* text;
    bool accepted;
    std::size_t fault;  // where the error is, from the number's first byte
  } cases[] = {
      {"3.402823e+38", true, 0},                                 // the largest float
      {"3.402824e+38", false, 0},                                // one place past it: no float, nor Inf
      {"1.175494e-38", true, 0},                                 // the smallest normal float
      {"1.175493e-38", true, 0},                                 // one place below: a denormal's
      {"1.401298e-45", true, 0},                                 // the smallest denormal
      {"1.401297e-45", false, 0},                                // one place past each side of it
      {"1.401299e-45", false, 0},   {"2.802597e-45", true, 0},   // the next one
      {"1.000000e-45", false, 0},   {"7.006492e-46", false, 0},  // rounds to 0
      {"9.999999e+99", false, 0},   {"0.000000e+00", true, 0},     {"Inf", true, 0},
      {"9.990036e+09", true, 0},   // at 1e10 the floats are 1024 apart,
      {"9.990037e+09", false, 0},  // more than a unit of the last digit
      {"1.000000e-38", true, 0},   // printed for a float that is not the
      {"1.000000e+28", true, 0},   // nearest: that one prints as 9.999999e...
      {"-1.000000e+00", true, 0},  // the one negative number: prefix minus's
      {"-Inf", false, 1},           {"-0.000000e+00", false, 1},   {"-2.000000e+00", false, 1},
      {"-1.000000e+01", false, 12}, {"-1.000000e+00e", false, 13},
  };
  for (const auto& c : cases) {
    expect_number(c.text, c.accepted, c.fault);
    if (c.text[0] != '-' && c.text[0] != 'I') {
      EXPECT_EQ(some_float_prints(c.text), c.accepted) << c.text;
    }
  }
}

// Floats of every binade, denormals among them, and the texts one place
// either side of each one's: every float's text is read back (fed whole
// and in pieces too short for the fast path, with the double nearest it),
// and a neighbour is read exactly when some float prints as it.
TEST(PostfixReader, ReadsEveryFloatsTextAndItsNeighboursWhenPrinted) {
  std::string stream;
  std::vector<Tok> want;
  std::vector<std::string> refused;
  auto add = [&](const std::string& text) {
    if (!some_float_prints(text)) {
      refused.push_back(text);
      return;
    }
    want.push_back({ZELK_TOKEN_NUM, text, std::strtod(text.c_str(), nullptr), 0, 0, stream.size()});
    stream += "NUM[" + text + "]";
  };
  // Every power of ten begins a text that the float nearest it may not
  // print (it may lie below and print with a smaller exponent).
  for (int e = -45; e <= 38; ++e) {
    char power[32];
    std::snprintf(power, sizeof power, "1.000000e%+03d", e);
    add(power);
  }
  for (std::uint32_t bits = 0; bits < 0x7f800000U; bits += 9973) {
    float f = std::bit_cast<float>(bits);
    std::string text = printed(f);
    want.push_back({ZELK_TOKEN_NUM, text, std::strtod(text.c_str(), nullptr), 0, 0, stream.size()});
    stream += "NUM[" + text + "]";
    // The same digits one unit up and down in the last place.
    int digits = std::stoi(text.substr(0, 1) + text.substr(2, 6));
    int exponent = std::stoi(text.substr(9));
    if (digits == 0) continue;
    for (int step : {-1, 1}) {
      int d = digits + step;
      int e = exponent;
      if (d == 999999) d = 9999999, --e;
      if (d == 10000000) d = 1000000, ++e;
      char neighbour[32];
      std::snprintf(neighbour, sizeof neighbour, "%d.%06de%+03d", d / 1000000, d % 1000000, e);
      add(neighbour);
    }
  }
  ASSERT_GT(refused.size(), 500U);
  for (const auto& sizes :
       {std::vector<std::size_t>{}, std::vector<std::size_t>(stream.size() / 40 + 1, 40)}) {
    Read r = read(stream, sizes);
    ASSERT_EQ(r.error, "") << r.error_offset;
    ASSERT_EQ(r.tokens, want);
  }
  for (std::size_t i = 0; i < refused.size(); i += 97) expect_number(refused[i], false);
}

TEST(PostfixReader, BytesThatBeginNoTokenEndTheReadingAtOnce) {
  // Fed a byte at a time, the feed of the first byte that parts from every
  // spelling ends the reading, with the error already set at the start of
  // the bytes that are no token.
  struct Case {
    std::string stream;
    std::size_t ends_at;        // the byte whose feed ends the reading
    unsigned long long offset;  // of the error
  } cases[] = {
      {"VAR[a]x\\STR[\ny]\n", 6, 6}, {"\n\nx]STR[\\", 2, 2},       {"NUM[1.000000e+00]NUX[", 19, 17},
      {"QSTR[a]]]QX", 10, 9},        {"ERROR[1: m]EXEX[", 14, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    zelk::Reader reader([](const zelk_token&) {});
    for (std::size_t i = 0; i < c.stream.size(); ++i) {
      ASSERT_EQ(reader.feed(c.stream.substr(i, 1)), i >= c.ends_at) << "at " << i;
    }
    unsigned long long offset = 0;
    ASSERT_NE(reader.error(&offset), nullptr);
    EXPECT_STREQ(reader.error(), "expected a token");
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(PostfixReader, RandomBytesAreAnErrorOrReadBack) {
  // Bytes from the spellings' alphabet, so that most of them begin a token.
  static const char* const pieces[] = {"NUM[", "STR[", "QSTR[",        "VAR[", "EXEC[", "ERROR[", "=>",
                                       "]",    "]]",   "\n",           "\\",   "a",     "1",      ",",
                                       ": ",   "-",    "2.500000e+01", "Inf",  "E",     "x y",    ":"};
  std::mt19937 rng(17);
  int read_back = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (std::size_t i = 0, n = rng() % 12; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    Read whole = read(s);
    if (whole.error.empty()) {
      ASSERT_EQ(whole.written, s);
      ++read_back;
    } else {
      ASSERT_LE(whole.error_offset, s.size()) << s;
      ASSERT_EQ(whole.written, s.substr(0, whole.written.size())) << s;
    }
    Read cut = read(s, random_sizes(rng, s.size()));
    ASSERT_EQ(cut.tokens, whole.tokens) << s;
    ASSERT_EQ(cut.error, whole.error) << s;
    ASSERT_EQ(cut.error_offset, whole.error_offset) << s;
  }
  EXPECT_GT(read_back, 1000);
}

TEST(PostfixReader, TheCallbackStopsTheReading) {
  int calls = 0;
  zelk::Reader reader([&](const zelk_token&) { return ++calls == 2; });
  EXPECT_FALSE(reader.feed("VAR["));
  EXPECT_TRUE(reader.feed("a]VAR[b]VAR[c]"));
  EXPECT_TRUE(reader.feed("VAR[d]"));
  EXPECT_FALSE(reader.finish());
  EXPECT_EQ(reader.error(), nullptr);
  EXPECT_EQ(calls, 2);

  zelk::Reader throwing([](const zelk_token&) { throw std::runtime_error("no"); });
  EXPECT_THROW(throwing.feed("\n"), std::runtime_error);
  EXPECT_TRUE(throwing.feed("\n"));
}

// A callback that calls its own reader back: feed and finish are refused
// and change nothing; free stops the reading and frees the reader once the
// call that called the callback returns (LeakSanitizer sees one left
// behind, AddressSanitizer one freed too soon). On a long stream fed whole
// the tokens come from the fast path, a byte at a time from the general one.
TEST(PostfixReader, CallsFromItsOwnCallback) {
  enum Call { kFeed, kFinish, kFree };
  struct Calling {
    zelk_reader* r = nullptr;
    Call call;
    int tokens = 0;
    int returned = 0;
    static int on_token(void* c, const zelk_token*) {
      auto* self = static_cast<Calling*>(c);
      if (++self->tokens != 2) return 0;
      switch (self->call) {
        case kFeed:
          self->returned = zelk_reader_feed(self->r, "VAR[z]", 6);
          break;
        case kFinish:
          self->returned = zelk_reader_finish(self->r);
          break;
        case kFree:
          zelk_reader_free(self->r);
          break;
      }
      return 0;
    }
  };
  std::string stream;
  for (int i = 0; i < 20; ++i) stream += "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n";
  const int all = static_cast<int>(read(stream).tokens.size());
  for (Call call : {kFeed, kFinish, kFree}) {
    for (std::size_t piece : {stream.size(), std::size_t{1}}) {
      Calling c;
      c.call = call;
      c.r = zelk_reader_new(&Calling::on_token, &c);
      ASSERT_NE(c.r, nullptr);
      int ended = 0;
      for (std::size_t at = 0; at < stream.size() && ended == 0; at += piece) {
        ended = zelk_reader_feed(c.r, stream.data() + at, std::min(piece, stream.size() - at));
        if (call == kFree && c.tokens >= 2) break;  // freed
      }
      if (call == kFree) {
        EXPECT_EQ(ended, 1) << piece;
        EXPECT_EQ(c.tokens, 2) << piece;
        continue;
      }
      EXPECT_EQ(c.returned, ZELK_REENTERED) << call << " " << piece;
      EXPECT_EQ(ended, 0) << call << " " << piece;
      EXPECT_EQ(zelk_reader_finish(c.r), 0) << call << " " << piece;
      EXPECT_EQ(c.tokens, all) << call << " " << piece;
      zelk_reader_free(c.r);
    }
  }
  int refused = 0;
  zelk::Reader* self = nullptr;
  zelk::Reader reader([&](const zelk_token&) {
    try {
      self->feed("VAR[z]");
    } catch (const std::logic_error&) {
      ++refused;
    }
  });
  self = &reader;
  EXPECT_FALSE(reader.feed("VAR[a]VAR[b]"));
  EXPECT_FALSE(reader.finish());
  EXPECT_EQ(refused, 2);
}

}  // namespace
