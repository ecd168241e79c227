// Output kept in memory, which an output buffer writes into straight.
#ifndef ZELK_IO_MEMORY_SINK_H_
#define ZELK_IO_MEMORY_SINK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/output_sink.h"

namespace zelk {

class OutputBuffer;

// Output kept in memory. An OutputBuffer over it writes straight into its
// storage, so that its blocks are not copied as a sink's are (bench/run.sh,
// parallel part: each region's translation is held so until it is
// written). Growing it throws std::bad_alloc.
class MemorySink final : public OutputSink {
 public:
  int write(const char* data, std::size_t size) override;
  MemorySink* memory() override { return this; }
  std::string_view text() const { return {data_.get(), size_}; }
  // The bytes of output so far: the text, and what the buffer writing into
  // it holds.
  std::uint64_t produced() const;
  // Forgets the text, and keeps the storage.
  void clear() { size_ = 0; }
  // Forgets the text and gives the storage back, while no buffer writes
  // into it.
  void release() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
  }
  // Forgets the text, gives the storage back, and writes the next text
  // into the `capacity` bytes at `room`, which the sink does not own and
  // never frees, while they hold it: a longer text moves to storage of the
  // sink's own. While no buffer writes into it.
  void borrow(char* room, std::size_t capacity) {
    data_ = Storage(room, Free{true});
    size_ = 0;
    capacity_ = capacity;
  }
  // Storage for `size` bytes of text at least, while no buffer writes into
  // it: a text about that long is then written without the storage growing
  // and being copied, and the pages of the storage are touched only as the
  // text reaches them.
  void reserve(std::size_t size);

 private:
  friend class OutputBuffer;
  // Room for `room` bytes past the text, keeping the `kept` bytes there;
  // where they begin.
  char* past_text(std::size_t room, std::size_t kept);
  struct Free {
    bool borrowed;  // the storage is borrow()'s, not new[]'s
    void operator()(char* data) const {
      if (!borrowed) delete[] data;
    }
  };
  using Storage = std::unique_ptr<char, Free>;
  Storage data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  const OutputBuffer* writer_ = nullptr;  // the buffer over it, while there is one
};

}  // namespace zelk

#endif  // ZELK_IO_MEMORY_SINK_H_
