#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/memory_sink.h"
#include "io/output_buffer.h"
#include "io/string_sink.h"

namespace zelk {
namespace {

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
