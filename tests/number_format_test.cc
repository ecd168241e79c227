#include "format/number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/number_cache.h"
#include "scanner/number_value.h"

namespace zelk {
namespace {

std::string shown(float v) {
  char buf[kMaxNumberText + 1];
  char* end = format_exponent(v, buf);
  return std::string(buf, end);
}

TEST(NumberFormat, SinglePrecisionPieces) {
  // The number as the scanner converts it (a double), then as printed.
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c :
       {Case{2, "2.000000e+00"}, Case{0.1, "1.000000e-01"},
        Case{0.99999997, "9.999999e-01"},  // the double would give 1.000000e+00
        Case{16777217, "1.677722e+07"}, Case{3.4e38, "3.400000e+38"}, Case{1.0e39, "Inf"},
        Case{1.0e-40, "9.999946e-41"}, Case{1.0e-46, "0.000000e+00"}, Case{9.9999995e6, "1.000000e+07"},
        Case{0.5, "5.000000e-01"}, Case{-1.0, "-1.000000e+00"}}) {
    EXPECT_EQ(shown(static_cast<float>(c.value)), c.text) << c.value;
  }
  EXPECT_EQ(shown(std::numeric_limits<float>::denorm_min()), "1.401298e-45");
  EXPECT_EQ(shown(std::numeric_limits<float>::max()), "3.402823e+38");
}

TEST(NumberFormat, AgreesWithPrintf) {
  // Random bit patterns cover every exponent, and the exact ties of the
  // rounding to seven digits that the integers around 2^24 produce.
  std::mt19937 random(12345);
  auto check = [](float v) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%e", static_cast<double>(v));
    ASSERT_EQ(shown(v), expected) << std::hexfloat << v;
  };
  for (int i = 0; i < 1000000; ++i) {
    float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(v)) check(v);
  }
  for (std::uint32_t i = 16777216 - 1000; i < 16777216 + 1000; i += 2) check(static_cast<float>(i));
  for (std::uint32_t i = 0; i < 1000; ++i) check(std::bit_cast<float>(i));  // subnormals
  // Around each power of ten, where the count of digits changes and
  // 9.9999995 rounds up to the next power.
  for (int p = -44; p <= 38; ++p) {
    auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(std::pow(10.0, p)));
    for (std::uint32_t b = bits - 4; b <= bits + 4; ++b) check(std::bit_cast<float>(b));
  }
}

// The cache's keys: the sixteen-byte form and the byte loop agree whatever follows
// the number in the 16 bytes loaded; two texts share a key only when they
// differ in the case of `e` alone; and what the cache prints is what a
// conversion prints, hit or miss, for texts whose keys are all four-bit
// values (sixteen zeros is the key 0) or differ in the last byte only.
TEST(NumberCache, KeysAndPrintedForms) {
  const std::string alphabet = "0123456789.eE+-";
  std::mt19937 random(7);
  std::map<std::uint64_t, std::string> seen;
  auto check_key = [&](const std::string& text) {
    unsigned char bytes[32];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    std::memcpy(bytes, text.data(), text.size());
    std::uint64_t k = NumberCache::key(bytes, text.size());
    ASSERT_EQ(k, NumberCache::key_bytewise(bytes, text.size())) << text;
    std::string folded = text;
    for (char& c : folded) c = c == 'E' ? 'e' : c;
    auto [at, fresh] = seen.emplace(k, folded);
    ASSERT_TRUE(fresh || at->second == folded) << text << " and " << at->second;
  };
  for (char a : alphabet) {
    check_key(std::string(1, a));
    for (char b : alphabet) {
      check_key(std::string{a, b});
      for (char c : alphabet) check_key(std::string{a, b, c});
    }
  }
  for (int i = 0; i < 20000; ++i) {
    std::string text(1 + random() % 16, '0');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    check_key(text);
  }

  auto cache = std::make_unique<NumberCache>();
  auto printed = [](std::string_view text) {
    char buf[kMaxNumberText + 1];
    return std::string(buf, format_exponent(static_cast<float>(convert_number(text)), buf));
  };
  for (std::string text :
       {"0000000000000000", "0000000000000001", "1000000000000000", "1.5", "1.5e3", "1.5E3", "12.25", "0",
        "7", "3.402824e38", "1234567890123456", "1234567890123457"}) {
    for (int round = 0; round < 2; ++round) {
      unsigned char bytes[32] = {};
      std::memcpy(bytes, text.data(), text.size());
      char out[32];
      char* end = cache->print(bytes, text.size(), out);
      EXPECT_EQ(std::string(out, end), printed(text)) << text << ", round " << round;
    }
  }

  // More numbers than the cache holds, each met again after others have
  // taken its entry or not: whatever was kept or evicted, a number prints
  // as a conversion prints it.
  std::vector<std::string> many;
  for (int i = 0; i < 3 * static_cast<int>(NumberCache::kEntries); ++i) {
    many.push_back(std::to_string(random() % 100000) + "." + std::to_string(random() % 1000) + "e" +
                   std::to_string(static_cast<int>(random() % 80) - 40));
  }
  for (int i = 0; i < 200000; ++i) {
    const std::string& text = many[std::min(random() % many.size(), random() % many.size())];
    if (text.size() > NumberCache::kMaxText) continue;
    unsigned char bytes[32] = {};
    std::memcpy(bytes, text.data(), text.size());
    char out[32];
    char* end = cache->print(bytes, text.size(), out);
    ASSERT_EQ(std::string(out, end), printed(text)) << text;
  }
}

// Numbers that seldom come back stop the lookups for a while; numbers that
// do keep them going, the first ones into an empty cache too; and the
// printed forms are the same either way.
TEST(NumberCache, LooksOnlyWhileNumbersComeBack) {
  auto cache = std::make_unique<NumberCache>();
  std::mt19937 random(35);
  auto print = [&](const std::string& text) {
    unsigned char bytes[32] = {};
    std::memcpy(bytes, text.data(), text.size());
    char out[32];
    char* end = cache->print(bytes, text.size(), out);
    char want[kMaxNumberText + 1];
    ASSERT_EQ(std::string(out, end),
              std::string(want, format_exponent(static_cast<float>(convert_number(text)), want)))
        << text;
  };
  auto fresh = [&] { return std::to_string(random() % 1000000) + "." + std::to_string(random() % 1000); };
  // A few numbers, over and over, from an empty cache.
  std::vector<std::string> few;
  for (int i = 0; i < 300; ++i) few.push_back(fresh());
  for (int i = 0; i < 100000; ++i) {
    print(few[random() % few.size()]);
    ASSERT_TRUE(cache->looks()) << i;
  }
  // A third of the numbers seen before, the rest new: the lookups stop
  // once the cache is full, and start again some time later.
  int stopped_at = -1;
  for (int i = 0; i < 8 * static_cast<int>(NumberCache::kEntries) && stopped_at < 0; ++i) {
    print(random() % 3 == 0 ? few[random() % few.size()] : fresh());
    if (!cache->looks()) stopped_at = i;
  }
  ASSERT_GT(stopped_at, static_cast<int>(NumberCache::kEntries) / 2);
  int unlooked = 0;
  for (; !cache->looks() && unlooked < (1 << 22); ++unlooked) print(few[random() % few.size()]);
  ASSERT_TRUE(cache->looks());
  ASSERT_GT(unlooked, 4096);
  // Back to numbers that come back: the lookups go on.
  for (int i = 0; i < 100000; ++i) {
    print(few[random() % few.size()]);
    ASSERT_TRUE(cache->looks()) << i;
  }
}

}  // namespace
}  // namespace zelk
