#include "engine/split_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "io/file_io.h"

namespace zelk {
namespace {

[[noreturn]] void fail_with(const std::string& message) { throw SplitError(message); }

std::string describe(const std::system_error& e) { return e.what(); }

// Writes every byte, or throws std::system_error.
void write_bytes(int fd, const unsigned char* bytes, std::size_t size) {
  if (int error = write_all(fd, bytes, size); error != 0)
    throw std::system_error(error, std::generic_category());
}

std::string part_name(const std::string& prefix, std::size_t index) {
  char number[32];
  std::snprintf(number, sizeof number, "%04zu", index);
  return prefix + number;
}

int create_part(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail_with("cannot create " + name + ": " + std::strerror(errno));
  return fd;
}

void close_part(int fd, const std::string& name) {
  if (::close(fd) != 0) fail_with("cannot write " + name + ": " + std::strerror(errno));
}

// Copies `length` bytes of `in` from `offset` to `out`: in the kernel where
// it can, else through a buffer.
void copy_range(int in, std::uint64_t offset, std::uint64_t length, int out) {
  auto position = static_cast<off_t>(offset);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{1} << 30));
    ssize_t n = ::copy_file_range(in, &position, out, nullptr, want, 0);
    if (n > 0) {
      length -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error), "the file got shorter");
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      throw std::system_error(errno, std::generic_category());
    }
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    while (length > 0) {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
      const FileRead r = read_at(in, buffer.data(), size, static_cast<std::uint64_t>(position));
      if (r.error != 0) throw std::system_error(r.error, std::generic_category());
      if (r.got == 0)
        throw std::system_error(std::make_error_code(std::errc::io_error), "the file got shorter");
      write_bytes(out, buffer.data(), r.got);
      position += static_cast<off_t>(r.got);
      length -= r.got;
    }
  }
}

// The parts of a file, written as files of their own.
void write_parts(int in, const std::string& in_name, const std::vector<Part>& parts,
                 const std::string& prefix) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name = part_name(prefix, i);
    int out = create_part(name);
    try {
      copy_range(in, parts[i].offset, parts[i].length, out);
    } catch (const std::system_error& e) {
      ::close(out);
      std::string message = "cannot copy " + in_name;
      message += " to " + name + ": ";
      fail_with(message + describe(e));
    }
    close_part(out, name);
  }
}

// The parts of a stream, each written to its file as it is read.
class PartFiles final : public PartSink {
 public:
  explicit PartFiles(std::string prefix) : prefix_(std::move(prefix)) { open(); }
  ~PartFiles() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PartFiles(const PartFiles&) = delete;
  PartFiles& operator=(const PartFiles&) = delete;

  void write(const unsigned char* bytes, std::size_t size) override {
    try {
      write_bytes(fd_, bytes, size);
    } catch (const std::system_error& e) {
      fail_with("cannot write " + name_ + ": " + describe(e));
    }
  }
  void next_part() override {
    finish();
    ++index_;
    open();
  }
  void finish() {
    int fd = fd_;
    fd_ = -1;
    close_part(fd, name_);
  }

 private:
  void open() {
    name_ = part_name(prefix_, index_);
    fd_ = create_part(name_);
  }

  std::string prefix_;
  std::size_t index_ = 0;
  std::string name_;
  int fd_ = -1;
};

// The input read to its end into an unnamed temporary file, when the part
// size must be known before the first cut.
int spool(int in, const std::string& name) {
  std::FILE* temporary = std::tmpfile();
  if (temporary == nullptr) fail_with(std::string("cannot make a temporary file: ") + std::strerror(errno));
  int fd = ::dup(::fileno(temporary));
  std::fclose(temporary);
  if (fd < 0) fail_with(std::string("cannot make a temporary file: ") + std::strerror(errno));
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  for (;;) {
    const FileRead r = read_some(in, buffer.data(), buffer.size());
    if (r.error != 0) fail_with("cannot read " + name + ": " + std::strerror(r.error));
    if (r.got == 0) break;
    try {
      write_bytes(fd, buffer.data(), r.got);
    } catch (const std::system_error& e) {
      fail_with("cannot write a temporary file: " + describe(e));
    }
  }
  return fd;
}

// True when the file on `fd` holds more than `size` bytes.
bool holds_more(int fd, std::uint64_t size) {
  unsigned char byte = 0;
  const FileRead r = read_at(fd, &byte, 1, size);
  if (r.error != 0) throw std::system_error(r.error, std::generic_category());
  return r.got > 0;
}

// True when the file on `fd` holds exactly `size` bytes, `size` at least 1;
// false too when it cannot be read there.
bool ends_at(int fd, std::uint64_t size) {
  unsigned char bytes[2] = {0, 0};
  const FileRead r = read_at(fd, bytes, 2, size - 1);
  return r.error == 0 && r.got == 1;
}

}  // namespace

std::vector<Part> run_split(int fd, bool standard_input, const std::string& name,
                            const SplitRequest& request) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail_with("cannot read " + name + ": " + std::strerror(errno));
  // Read at offsets, or in order from where it stands (split_run.h).
  bool whole_file = !standard_input && S_ISREG(st.st_mode) && st.st_size > 0;
  std::uint64_t size = whole_file ? static_cast<std::uint64_t>(st.st_size) : 0;

  PlanOptions options = request.plan;
  auto spool_input = [&] {
    fd = spool(fd, name);
    size = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
    whole_file = true;
  };
  auto size_parts = [&] {
    options.part_bytes = std::max<std::uint64_t>(1, size / *request.parts + (size % *request.parts != 0));
  };
  if (request.parts) {
    // The size must be known before the first cut.
    off_t here = -1;
    // Standard input that is a regular file holding what its size says (its
    // last byte there, none after it) is planned from where it stands;
    // any other is spooled.
    if (!whole_file && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ends_at(fd, static_cast<std::uint64_t>(st.st_size))) {
      here = ::lseek(fd, 0, SEEK_CUR);
    }
    if (here >= 0) {
      size = static_cast<std::uint64_t>(st.st_size - std::min(st.st_size, here));
    } else if (!whole_file) {
      spool_input();
    }
    size_parts();
  }

  std::vector<Part> parts;
  try {
    if (whole_file) {
      try {
        parts = plan_file(fd, size, options);
        // More bytes than its size said: it is read to its end as well.
        if (holds_more(fd, size)) throw ShortFile();
      } catch (const ShortFile&) {
        // A file that is not what its size says (one that makes its bytes
        // when read, or one that changed while it was read) is read again,
        // once, from its start to its end: spooled when the part size comes
        // from a number of parts, else planned as a stream.
        if (::lseek(fd, 0, SEEK_SET) != 0) throw std::system_error(errno, std::generic_category());
        whole_file = false;
        if (request.parts) {
          spool_input();
          size_parts();
          parts = plan_file(fd, size, options);
        }
      }
    }
    if (whole_file) {
      if (request.prefix) write_parts(fd, name, parts, *request.prefix);
    } else if (request.prefix) {
      PartFiles files(*request.prefix);
      parts = plan_stream(fd, options, &files);
      files.finish();
    } else {
      parts = plan_stream(fd, options, nullptr);
    }
  } catch (const std::system_error& e) {
    fail_with("cannot read " + name + ": " + describe(e));
  }
  return parts;
}

}  // namespace zelk
