/*
 * Checks the parse stack and the text that whole translations produce. The stack tests call grow,
 * reset and push directly up to the limit of 10000 entries; the others compare complete output and
 * diagnostic strings. Each test builds its own objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parse_stack.h"
#include "parser/parse_tables.h"
#include "zelk/zelk.h"

namespace zelk {
namespace {

TEST(ParseStack, GrowsByDoublingUpToTheLimit) {
  ParseStack stack;
  std::vector<std::int32_t> capacities;
  while (stack.grow()) capacities.push_back(stack.capacity());
  // Doubling 6400 would give 12800, past the limit, so the last step is cut to 10000.
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{200, 400, 800, 1600, 3200, 6400, 10000}));
  EXPECT_EQ(stack.capacity(), 10000);
}

TEST(ParseStack, HoldsTenThousandEntries) {
  ParseStack stack;
  ASSERT_TRUE(stack.grow());
  stack.reset();
  // Only 9999 pushes fit in 10000 entries, one being taken already after reset.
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
  // A ] inside a literal is printed twice, so s] becomes s]] before the closing bracket.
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

}  // namespace
}  // namespace zelk
