#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/memory_sink.h"
#include "io/output_buffer.h"
#include "io/string_sink.h"
#include "parser/parse_stack.h"
#include "parser/parse_tables.h"
#include "zelk/zelk.h"

namespace zelk {
namespace {

TEST(ParseStack, GrowsByDoublingUpToTheLimit) {
  ParseStack stack;
  std::vector<std::int32_t> capacities;
  while (stack.grow()) capacities.push_back(stack.capacity());
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{200, 400, 800, 1600, 3200, 6400, 10000}));
  EXPECT_EQ(stack.capacity(), 10000);
}

TEST(ParseStack, HoldsTenThousandEntries) {
  ParseStack stack;
  ASSERT_TRUE(stack.grow());
  stack.reset();
  for (int i = 1; i < 10000; ++i) {
    TokenValue v;
    v.slot = static_cast<std::uint32_t>(i);
    ASSERT_TRUE(stack.push(i % 50, v)) << i;
  }
  EXPECT_FALSE(stack.push(1, TokenValue{}));
  EXPECT_EQ(stack.value(0).slot, 9999u);  // nothing was pushed
  EXPECT_EQ(stack.value(9998).slot, 1u);
}

TEST(Translate, TwoTranslationsDoNotShareState) {
  // Interleaved: each has its own names, literals, counts and lines.
  Translation a = translate("x = f(a, \"s]\")\nb +\n", 5);
  Translation b = translate("f(a, b, c)\n");
  EXPECT_EQ(a.output, "VAR[a]STR[s]]]EXEC[f,2]=>x\nVAR[b]ERROR[7: syntax error]");
  EXPECT_EQ(a.diagnostics, "ZELK: 7: syntax error at \n\n");
  EXPECT_EQ(a.exit_status, 1);
  EXPECT_FALSE(a.accepted);
  EXPECT_EQ(b.output, "VAR[a]VAR[b]VAR[c]EXEC[f,3]\n");
  EXPECT_EQ(b.diagnostics, "");
  EXPECT_TRUE(b.accepted);
}

TEST(Translate, NamesLongerThanTheOutputBuffer) {
  // Every piece that prints a name: operand, call, postfix call, target.
  std::string n(200000, 'n');
  Translation t = translate(n + " = f(" + n + ") + " + n + ".g\n");
  EXPECT_EQ(t.output, "VAR[" + n + "]EXEC[f,1]VAR[" + n + "]EXEC[:add,2]EXEC[g,1]=>" + n + "\n");
}

TEST(OutputBuffer, WritesIntoMemoryTheBytesASinkGets) {
  // Pieces through reserve(), put(), short and long appends (past two
  // blocks, from odd offsets), and flushes; three times into the same
  // memory, cleared between, which keeps its storage, and the last time
  // into storage reserved at once for more than the text.
  MemorySink memory;
  for (int round = 0; round < 3; ++round) {
    StringSink sink;
    memory.clear();
    if (round == 2) memory.reserve(40 * OutputBuffer::kSize);
    {
      OutputBuffer into_sink(sink, false);
      OutputBuffer into_memory(memory, false);
      std::uint32_t seed = 12345U + static_cast<std::uint32_t>(round);
      for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        const std::size_t size =
            i % 97 == 0 ? (seed >> 8) % (3 * OutputBuffer::kSize) : 2000 + (seed >> 8) % 2000;
        const std::string piece(size, static_cast<char>('a' + i % 26));
        for (OutputBuffer* b : {&into_sink, &into_memory}) {
          switch (i % 4) {
            case 0: {
              const std::size_t n = std::min(size, OutputBuffer::kMaxReserve);
              char* at = b->reserve(n);
              std::memcpy(at, piece.data(), n);
              b->advance(at + n);
              break;
            }
            case 1:
              b->put(piece.empty() ? '.' : piece[0]);
              break;
            default:
              b->append(piece);
          }
          if (i % 500 == 499) b->flush();
        }
        ASSERT_EQ(into_sink.produced(), into_memory.produced());
      }
      into_sink.flush();
      into_memory.flush();
    }
    EXPECT_EQ(memory.text(), sink.text) << round;
  }
}

}  // namespace
}  // namespace zelk
