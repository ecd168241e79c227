#include "engine/processors.h"

#include <sched.h>
#include <unistd.h>

namespace zelk {

unsigned available_processors() {
#if defined(__EMSCRIPTEN__)
  return 1;  // the WebAssembly build has one thread and no affinity
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
#endif
}

}  // namespace zelk
