// What the environment may set: the number of threads.
#ifndef ZELK_DRIVER_ENVIRONMENT_H_
#define ZELK_DRIVER_ENVIRONMENT_H_

namespace zelk {

// The value of ZELK_THREADS: a positive decimal number of threads. Unset,
// empty, zero or anything else gives 0, the default (one thread for each
// processor the process may run on), without a word: a warning would
// change what zelk writes to standard error.
unsigned thread_setting(const char* value);

}  // namespace zelk

#endif  // ZELK_DRIVER_ENVIRONMENT_H_
