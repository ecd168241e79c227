// The reads of one translation end where the refill's rule says: after a
// match in progress longer than a read, each read asks only for the room the
// match leaves, and the buffer's growth makes the later reads longer again.
// Held against read_model.h, which knows nothing of the scanner.
#include "scanner/read_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/parallel_run.h"
#include "engine/run_sequential.h"
#include "io/random_access_input.h"
#include "io/string_sink.h"
#include "read_model.h"

namespace {

TEST(ReadRuleTest, ReadsTheRoomLeftAndGrowsAsItRunsOut) {
  struct Case {
    std::size_t capacity, keep, read, capacity_after;
  };
  const Case cases[] = {
      {16384, 0, 8192, 16384},
      {16384, 8191, 8192, 16384},
      {16384, 8192, 8191, 16384},
      {16384, 16382, 1, 16384},
      {16384, 16383, 8192, 32768},
      {16384, 40000, 8192, 65536},
      {32768, 32766, 1, 32768},
      {32768, 24575, 8192, 32768},
      {std::size_t{1} << 30, (std::size_t{1} << 30) - 1, 8192,
       (std::size_t{1} << 30) + (std::size_t{1} << 27)},
  };
  for (const Case& c : cases) {
    zelk::ReadRule rule(c.capacity);
    EXPECT_EQ(rule.next_read(c.keep), c.read) << c.capacity << " " << c.keep;
    EXPECT_EQ(rule.capacity(), c.capacity_after) << c.capacity << " " << c.keep;
    // Up to whole_read_keep() the read is whole and the capacity stays.
    zelk::ReadRule whole(c.capacity);
    EXPECT_EQ(whole.next_read(whole.whole_read_keep()), zelk::ReadRule::kMaxRead);
    EXPECT_LT(zelk::ReadRule(c.capacity).next_read(whole.whole_read_keep() + 1), zelk::ReadRule::kMaxRead);
  }
  // Whole reads from a point: the read that holds an offset.
  const zelk::ReadPoint p{20000, zelk::ReadRule(32768)};
  EXPECT_EQ(p.after_whole_reads(19999), p);
  EXPECT_EQ(p.after_whole_reads(20000).end, 28192U);
  EXPECT_EQ(p.after_whole_reads(28191).end, 28192U);
  EXPECT_EQ(p.after_whole_reads(28192).end, 36384U);
  EXPECT_EQ(p.after_whole_reads(28192).rule, p.rule);
}

// An input in memory that notes where each read ends.
class NotedInput final : public zelk::RandomAccessInput {
 public:
  explicit NotedInput(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  zelk::InputSource::Result read_at(std::uint64_t offset, char* destination, std::size_t size) override {
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, bytes_.size() - std::min<std::uint64_t>(offset, bytes_.size())));
    if (n != 0) std::memcpy(destination, bytes_.data() + offset, n);
    if (n != 0) ends.push_back(offset + n);
    return {n, false};
  }
  std::vector<std::uint64_t> ends;

 private:
  std::string_view bytes_;
};

TEST(ReadRuleTest, OneRunReadsWhereTheModelDoes) {
  // Each kind of long match, from a little under a read to far over the
  // first buffer, beginning just before, at and just after a read's end,
  // and the run stopping at an error after it or going on to the end.
  std::size_t inputs = 0;
  for (char kind : {'"', 'e', '\'', '#', 'n', '9', 'f'}) {
    for (std::size_t size : {8190U, 8191U, 8192U, 8193U, 16382U, 16383U, 16384U, 20000U, 70000U}) {
      for (std::size_t at : {2U, 8190U, 8192U, 8193U, 16385U, 24000U}) {
        for (bool error : {true, false}) {
          const read_model::Input in =
              read_model::input_around(read_model::long_line(kind, size), at, 30000, error);
          NotedInput noted(in.text);
          zelk::StringSink out;
          zelk::StringSink err;
          std::uint64_t read_end = 0;
          zelk::TranslationResult r = zelk::run_sequential(noted, out, false, err, 1, read_end);
          ASSERT_EQ(r.accepted, !error);
          const std::uint64_t want = read_model::read_end_at_stop(in.text, in.stop);
          ASSERT_EQ(read_end, want) << kind << " " << size << " at " << at;
          std::vector<std::uint64_t> model = read_model::read_ends(in.text);
          model.erase(std::upper_bound(model.begin(), model.end(), want), model.end());
          ASSERT_EQ(noted.ends, model) << kind << " " << size << " at " << at;
          ++inputs;
        }
      }
    }
  }
  EXPECT_EQ(inputs, 7U * 9 * 6 * 2);
}

TEST(ReadRuleTest, ALiteralOfTwentyThousandBytes) {
  // `x = "`, 20,000 bytes, `"`, then an error on the next line: the reads
  // are 8192, 8192, 4, then 8192 once the buffer has doubled.
  std::string text = "x = \"" + std::string(20000, 'a') + "\"\n)\n";
  for (int i = 0; i < 20000; ++i) text += "y = 1\n";
  NotedInput noted(text);
  zelk::StringSink out;
  zelk::StringSink err;
  std::uint64_t read_end = 0;
  (void)zelk::run_sequential(noted, out, false, err, 1, read_end);
  EXPECT_EQ(noted.ends, (std::vector<std::uint64_t>{8192, 16384, 16388, 24580}));
  EXPECT_EQ(text.size() - read_end, 115429U);
}

}  // namespace
