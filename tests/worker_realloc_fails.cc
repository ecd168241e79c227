// Loaded with LD_PRELOAD into zelk: realloc fails on every thread but the
// main one, as it may when a memory limit leaves no room for the workers'
// heaps. The parallel path must then give the same bytes as one run, which
// has the memory it needs on the main thread.
#include <unistd.h>

#include <cstddef>

extern "C" {
// glibc's own realloc, under the name it exports.
void* __libc_realloc(void* p, std::size_t n);  // NOLINT(bugprone-reserved-identifier)

void* realloc(void* p, std::size_t n) {
  if (gettid() != getpid()) return nullptr;
  return __libc_realloc(p, n);
}
}
