// ZELK_ASSERT(condition): a check of an invariant, made in the sanitizer and
// debug builds (where the build defines ZELK_ASSERTIONS to 1) and compiled
// out of Release, where the condition is not evaluated. A failed check
// names the condition and where it is, and aborts. It lives in the lowest
// room, so that every room may use it.
#ifndef ZELK_SCANNER_ZELK_ASSERT_H_
#define ZELK_SCANNER_ZELK_ASSERT_H_

#include <cstdio>
#include <cstdlib>

namespace zelk {

[[noreturn]] inline void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: ZELK_ASSERT(%s) failed\n", file, line, condition);
  std::abort();
}

}  // namespace zelk

#if defined(ZELK_ASSERTIONS) && ZELK_ASSERTIONS
#define ZELK_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::zelk::assertion_failed(#condition, __FILE__, __LINE__))
#else
// sizeof keeps the condition compiled, and so its names used, without
// evaluating it.
#define ZELK_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

#endif  // ZELK_SCANNER_ZELK_ASSERT_H_
