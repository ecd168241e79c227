// Loaded with LD_PRELOAD into zelk: the calls that reading a pipe on
// several threads asks of the system, refused as a system may refuse them.
// With $ZELK_TEST_REFUSE_PIPE_SIZE set, fcntl(F_SETPIPE_SZ) fails with EPERM
// (as above the per-user quota); with $ZELK_TEST_TEE_CALLS=N, every tee(2)
// after the first N fails with ENOMEM. The run must still give the bytes of
// one thread, and leave the same bytes in the pipe.
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {
std::atomic<long> tees{0};
}

extern "C" {

int fcntl(int fd, int command, ...) {
  using Fcntl = int (*)(int, int, ...);
  static const auto next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
  va_list arguments;
  va_start(arguments, command);
  // The argument, an int, a pointer or none, is passed on as the word it
  // was passed in (the system's fcntl takes an unsigned long).
  unsigned long argument = va_arg(arguments, unsigned long);
  va_end(arguments);
  if (command == F_SETPIPE_SZ && std::getenv("ZELK_TEST_REFUSE_PIPE_SIZE") != nullptr) {
    errno = EPERM;
    return -1;
  }
  return next(fd, command, argument);
}

ssize_t tee(int in, int out, size_t size, unsigned int flags) {
  using Tee = ssize_t (*)(int, int, size_t, unsigned int);
  static const auto next = reinterpret_cast<Tee>(dlsym(RTLD_NEXT, "tee"));
  if (const char* calls = std::getenv("ZELK_TEST_TEE_CALLS");
      calls != nullptr && tees.fetch_add(1) >= std::strtol(calls, nullptr, 10)) {
    errno = ENOMEM;
    return -1;
  }
  return next(in, out, size, flags);
}

}  // extern "C"
