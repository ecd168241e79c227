// Loaded with LD_PRELOAD into zelk: pthread_create makes only the first
// $ZELK_TEST_THREADS_GRANTED threads (0 when unset) and fails with EAGAIN
// after them, as it does when a limit on processes (ulimit -u) or on memory
// leaves no room for more. The run must still give the bytes of one thread.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
std::atomic<long> made{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const char* granted = std::getenv("ZELK_TEST_THREADS_GRANTED");
  long most = granted != nullptr ? std::strtol(granted, nullptr, 10) : 0;
  if (made.fetch_add(1) >= most) return EAGAIN;
  return next(thread, attributes, body, argument);
}
