#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zelk_test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char* env = std::getenv("ZELK_TEST_WRAPPER");
  if (env == nullptr) return words;
  std::istringstream in(env);
  for (std::string w; in >> w;) words.push_back(w);
  // The child runs it with execv, which does not search PATH.
  if (!words.empty() && words[0].find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string candidate = (dir.empty() ? "." : dir) + "/" + words[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        words[0] = candidate;
        break;
      }
    }
  }
  return words;
}

// A test process started with a standard descriptor closed would hand that
// number to the first pipe; the child's redirections assume 0, 1 and 2 are
// taken.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      (void)open("/dev/null", O_RDWR);  // takes the lowest free number: fd
    }
  }
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there from `fd` into `into`, at most `room` bytes; closes
// `fd` at the end of the data or once `room` is used up.
void drain(int& fd, std::string& into, std::size_t room) {
  char buf[65536];
  std::size_t want = room < sizeof buf ? room : sizeof buf;
  ssize_t n = want == 0 ? 0 : read(fd, buf, want);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    close_fd(fd);
    return;
  }
  into.append(buf, static_cast<std::size_t>(n));
  if (static_cast<std::size_t>(n) == room) close_fd(fd);
}

}  // namespace

const char* zelk_binary() {
  const char* env = std::getenv("ZELK_BINARY");
  return env != nullptr && *env != '\0' ? env : ZELK_BINARY;
}

bool wrapped() { return !wrapper_words().empty(); }

Outcome run(const Invocation& inv) {
  Outcome o;
  // A child that goes away while it is fed must show as a failed write,
  // not end the test.
  signal(SIGPIPE, SIG_IGN);
  ensure_standard_descriptors();

  std::vector<std::string> words = wrapper_words();
  words.push_back(inv.program.empty() ? std::string(zelk_binary()) : inv.program);
  words.insert(words.end(), inv.args.begin(), inv.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_file = -1;
  int out_file = -1;
  bool ok = pipe2(err_pipe, O_CLOEXEC) == 0;
  if (inv.input_kind == Invocation::Input::kFeed) ok = ok && pipe2(in_pipe, O_CLOEXEC) == 0;
  if (inv.input_kind == Invocation::Input::kPath) {
    in_file = open(inv.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && in_file >= 0;
  }
  if (inv.output_closed) {
    // no descriptor at all
  } else if (inv.output_path.empty()) {
    ok = ok && pipe2(out_pipe, O_CLOEXEC) == 0;
  } else {
    out_file = open(inv.output_path.c_str(), O_WRONLY | O_CLOEXEC);
    ok = ok && out_file >= 0;
  }
  if (!ok) {
    o.err = std::string("test setup failed: ") + std::strerror(errno);
    return o;
  }
  int child_in = inv.input_kind == Invocation::Input::kFeed ? in_pipe[0] : in_file;
  int child_out = inv.output_path.empty() ? out_pipe[1] : out_file;  // -1 when closed

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (inv.address_space_limit != 0) {
      rlimit limit{inv.address_space_limit, inv.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    if (child_in >= 0) {
      dup2(child_in, STDIN_FILENO);
    } else {
      close(STDIN_FILENO);
    }
    if (child_out >= 0) {
      dup2(child_out, STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
    dup2(err_pipe[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close_fd(in_pipe[0]);
  close_fd(in_file);
  close_fd(out_pipe[1]);
  close_fd(out_file);
  close_fd(err_pipe[1]);
  if (pid < 0) {
    close_fd(in_pipe[1]);
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    o.err = std::string("fork failed: ") + std::strerror(errno);
    return o;
  }

  int in_fd = in_pipe[1];
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, O_NONBLOCK);

  // The piece being written and how much of it is out.
  std::string piece;
  std::size_t written = 0;
  bool input_given = false;  // `input` has been taken as the piece
  auto next_piece = [&]() -> bool {
    written = 0;
    piece.clear();
    if (inv.feed) {
      while (piece.empty()) {
        if (!inv.feed(piece)) return false;
      }
      return true;
    }
    if (input_given) return false;
    input_given = true;
    piece = inv.input;
    return !piece.empty();
  };
  if (in_fd >= 0 && !next_piece()) close_fd(in_fd);

  const Clock::time_point deadline = Clock::now() + inv.kill_after;
  Clock::time_point next_write = Clock::now();
  while (out_fd >= 0 || err_fd >= 0) {
    Clock::time_point now = Clock::now();
    if (!o.killed && now >= deadline) {
      kill(pid, SIGKILL);
      o.killed = true;
      close_fd(in_fd);
    }
    pollfd fds[3];
    nfds_t n = 0;
    bool write_now = in_fd >= 0 && now >= next_write;
    if (write_now) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    Clock::time_point wake = o.killed ? now + std::chrono::seconds(1) : deadline;
    if (in_fd >= 0 && !write_now && next_write < wake) wake = next_write;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    if (poll(fds, n, static_cast<int>(ms < 0 ? 0 : ms)) < 0 && errno != EINTR) break;

    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        std::size_t left = piece.size() - written;
        std::size_t size = inv.write_size != 0 && inv.write_size < left ? inv.write_size : left;
        ssize_t w = write(in_fd, piece.data() + written, size);
        if (w < 0) {
          if (errno != EAGAIN && errno != EINTR) close_fd(in_fd);  // EPIPE: the child is done
          continue;
        }
        written += static_cast<std::size_t>(w);
        if (written == piece.size() && !next_piece()) {
          close_fd(in_fd);
        } else if (inv.pause.count() > 0) {
          next_write = Clock::now() + inv.pause;
        }
      } else if (fds[i].fd == out_fd) {
        drain(out_fd, o.out, inv.output_limit - o.out.size());
      } else if (fds[i].fd == err_fd) {
        drain(err_fd, o.err, std::numeric_limits<std::size_t>::max());
      }
    }
    // A limit of 0 bytes closes the pipe before anything is read.
    if (out_fd >= 0 && o.out.size() >= inv.output_limit) close_fd(out_fd);
  }
  close_fd(in_fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) o.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  return o;
}

std::string describe(const Outcome& o) {
  std::string s =
      o.signal != 0 ? "signal " + std::to_string(o.signal) : "exit status " + std::to_string(o.exit_status);
  if (o.killed) s += " (killed after the timeout)";
  return s;
}

}  // namespace zelk_test
