// The reader of the postfix stream, on zelk's output and on the raw data:
// the tokens of the output written back are the output, byte for byte,
// read whole and in pieces; the raw data is read to an error or to tokens
// that written back are the data; the pieces change nothing, not even the
// error or its offset. Never a crash, a leak or a read out of bounds.
//
// The data starts with a pattern of feed sizes (size_pattern.h, from 0
// bytes up); the rest is the input, translated, and the stream read raw.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/postfix_reader.h"
#include "size_pattern.h"
#include "zelk/zelk.h"

namespace {

struct Read {
  std::string written;  // the tokens in zelk's format
  std::vector<unsigned long long> offsets;
  bool failed = false;
  std::string error;
  unsigned long long error_offset = 0;
};

Read read(std::string_view stream, const std::vector<std::size_t>& sizes) {
  Read r;
  zelk::Reader reader([&](const zelk_token& t) {
    if (t.offset != r.written.size()) __builtin_trap();
    r.offsets.push_back(t.offset);
    zelk::append_token(r.written, t);
  });
  bool all_zero = std::all_of(sizes.begin(), sizes.end(), [](std::size_t n) { return n == 0; });
  std::size_t at = 0;
  for (std::size_t k = 0; at < stream.size(); k = (k + 1) % sizes.size()) {
    std::size_t n = std::min(all_zero ? 1 : sizes[k], stream.size() - at);
    reader.feed(stream.substr(at, n));
    at += n;
  }
  r.failed = reader.finish();
  if (r.failed) r.error = reader.error(&r.error_offset);
  return r;
}

void check(std::string_view stream, const std::vector<std::size_t>& sizes, bool from_zelk) {
  Read whole = read(stream, {stream.size() + 1});
  Read cut = read(stream, sizes);
  if (whole.failed) {
    if (from_zelk || whole.error_offset > stream.size() || !stream.starts_with(whole.written)) {
      __builtin_trap();
    }
  } else if (whole.written != stream) {
    __builtin_trap();
  }
  if (cut.written != whole.written || cut.offsets != whole.offsets || cut.failed != whole.failed ||
      cut.error != whole.error || cut.error_offset != whole.error_offset) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input;
  std::vector<std::size_t> sizes = zelk_fuzz::size_pattern(data, size, 0, input);
  check(zelk::translate(input).output, sizes, true);
  check(input, sizes, false);
  return 0;
}
