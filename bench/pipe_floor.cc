// The pipe alone, as zelk moves its bytes from a pipe on all cores: standard
// input's pipe widened as far as it goes, each new byte copied into a
// private pipe with tee(2) and read from there into memory, and then taken
// from standard input with splice(2) to /dev/null. Nothing is translated;
// bench/run.sh times `cat in | pipe_floor` beside `cat in | zelk`, which
// cannot go faster. (`cat in | cat` leaves the pipe at its usual 64 KiB,
// which makes it slower than zelk.) Prints the count of bytes moved; exits
// with 2 where standard input is not a pipe that tee(2) takes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

long widest_pipe() {
  long most = 1 << 20;
  if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "re")) {
    long n = 0;
    if (std::fscanf(f, "%ld", &n) == 1 && n > 0) most = n;
    (void)std::fclose(f);
  }
  return most;
}

// Widens `fd` to `most` bytes, or as far as an unprivileged user may.
int widen(int fd, long most) {
  for (long size = most; size >= 4096; size /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) break;
  }
  return fcntl(fd, F_GETPIPE_SZ);
}

bool splice_all(int from, int to, std::size_t size) {
  while (size > 0) {
    ssize_t n = splice(from, nullptr, to, nullptr, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  const long most = widest_pipe();
  const int capacity = widen(0, most);
  int peek[2];
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (capacity <= 0 || pipe2(peek, O_CLOEXEC) != 0 || null < 0 || widen(peek[1], capacity) < capacity) {
    std::fprintf(stderr, "pipe_floor: standard input is not a pipe that can be widened\n");
    return 2;
  }
  std::vector<char> memory(static_cast<std::size_t>(capacity));
  unsigned long long moved = 0;
  for (;;) {
    // Blocks for the next bytes, as a read does; 0 at the end.
    ssize_t t = tee(0, peek[1], static_cast<std::size_t>(capacity), 0);
    if (t < 0 && errno == EINTR) continue;
    if (t < 0) {
      std::perror("pipe_floor: tee");
      return 2;
    }
    if (t == 0) break;
    for (ssize_t got = 0; got < t;) {
      ssize_t n = read(peek[0], memory.data(), static_cast<std::size_t>(t - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 2;
      got += n;
    }
    if (!splice_all(0, null, static_cast<std::size_t>(t))) return 2;
    moved += static_cast<unsigned long long>(t);
  }
  std::printf("%llu\n", moved);
  return 0;
}
