// One run of the splitter: an input read by the path that suits it, its
// plan (split_plan.h), and its parts written as files when asked for.
//
// A regular file is read with pread on many threads, its parts copied in
// the kernel. Standard input, a pipe or a device is read from where it
// stands to its end, in order, each part written as it is read; so is a
// file whose size says 0 (the files of /proc and of many other file
// systems that make their bytes when read say 0 whatever they hold), and a
// file found not to hold what its size says, read again from its start.
// When the part size comes from a number of parts, the size must be known
// before the first cut: an input that cannot tell it is first read to its
// end into an unnamed temporary file.
#ifndef ZELK_ENGINE_SPLIT_RUN_H_
#define ZELK_ENGINE_SPLIT_RUN_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/split_plan.h"

namespace zelk {

struct SplitRequest {
  // part_bytes is set from `parts` when that is given.
  PlanOptions plan;
  std::optional<std::uint64_t> parts;  // as many parts of equal size
  // With a prefix, part i is written to the file PREFIX and i in four
  // digits or more.
  std::optional<std::string> prefix;
};

// What ends a split run: its message says what could not be done, naming
// the file.
class SplitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plans the input open for reading on `fd`, named `name` in messages;
// `standard_input` when it is the process's standard input, which is read
// from where it stands. Throws SplitError.
std::vector<Part> run_split(int fd, bool standard_input, const std::string& name,
                            const SplitRequest& request);

}  // namespace zelk

#endif  // ZELK_ENGINE_SPLIT_RUN_H_
