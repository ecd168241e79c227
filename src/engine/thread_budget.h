// How many threads a run translates on, and the chunks it cuts its input
// into.
#ifndef ZELK_ENGINE_THREAD_BUDGET_H_
#define ZELK_ENGINE_THREAD_BUDGET_H_

#include <cstdint>

namespace zelk {

// Chunks per thread in an input whose chunk size is chosen: enough that a
// thread that meets slow chunks has others to make up for them at the end.
// The planner of zelk-split also scans at most this many chunks a thread
// ahead of its join.
inline constexpr std::uint64_t kChunksPerThread = 8;

}  // namespace zelk

#endif  // ZELK_ENGINE_THREAD_BUDGET_H_
