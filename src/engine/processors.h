// How many processors a run may use.
#ifndef ZELK_ENGINE_PROCESSORS_H_
#define ZELK_ENGINE_PROCESSORS_H_

namespace zelk {

// The processors this process may run on: those of its affinity, so that
// taskset and the limits of a container are kept; the processors online
// when the affinity cannot be had; at least 1.
unsigned available_processors();

}  // namespace zelk

#endif  // ZELK_ENGINE_PROCESSORS_H_
