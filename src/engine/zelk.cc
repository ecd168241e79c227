#include "zelk/zelk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "engine/c_error.h"
#include "engine/memory_translation.h"
#include "engine/parallel_run.h"
#include "engine/pipe_run.h"
#include "engine/run_sequential.h"
#include "engine/stream_blocks.h"
#include "engine/stream_read_ahead.h"
#include "engine/string_room.h"
#include "engine/thread_budget.h"
#include "engine/translation_run.h"
#include "io/file_input.h"
#include "io/file_sink.h"
#include "io/memory_input.h"
#include "io/output_sink.h"
#include "io/random_access_input.h"
#include "io/stdio_source.h"
#include "io/string_sink.h"

namespace zelk {
namespace {

// What `options` ask of a run over an input of `kind` and `size` bytes.
Demand demand_of(const Options& options, InputKind kind, std::uint64_t size) {
  Demand d;
  d.kind = kind;
  d.size = size;
  d.threads = options.threads;
  d.chunk_size = options.chunk_size;
  d.in_pipeline = options.in_pipeline;
  return d;
}

// The plan of a parallel run on `budget`.
ParallelPlan plan_of(const ThreadBudget& budget) {
  return {budget.threads, static_cast<std::size_t>(budget.chunk_size)};
}

// Whether `fd` is a pipe or a FIFO.
bool is_pipe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Many threads make output faster than the reader of a pipe takes it in
// the pipe's default 64 KiB; a larger pipe lets it take the output in fewer
// reads, with fewer waits on both sides (bench/run.sh, parallel part: zelk
// < in | cat). Where the system refuses, the pipe stays as it is.
void widen_pipe(int fd) { (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20); }

// Translates a random-access input on as many threads as the options and
// the input allow.
TranslationResult run(RandomAccessInput& input, OutputSink& output, int output_fd, bool line_buffered,
                      OutputSink& diagnostics, const Options& options, std::uint64_t& read_end) {
  Demand demand = demand_of(options, InputKind::kFile, input.size());
  demand.line_buffered = line_buffered;
  demand.output_to_pipe = options.in_pipeline && output_fd >= 0 && is_pipe(output_fd);
  const ThreadBudget budget = thread_budget(demand);
  if (budget.threads > 1) {
    if (demand.output_to_pipe) widen_pipe(output_fd);
    return run_parallel(input, output, diagnostics, options.first_line, plan_of(budget), read_end);
  }
  return run_sequential(input, output, line_buffered, diagnostics, options.first_line, read_end);
}

// The output of a translation in memory, as a std::string.
class StringRoom final : public OutputRoom {
 public:
  explicit StringRoom(std::string& text) : text_(text) {}
  bool take(std::size_t size, const std::function<void(char*)>& fill) override {
    fill_string(text_, size, fill);
    return true;
  }

 private:
  std::string& text_;
};

}  // namespace

std::optional<Error> public_error(const TranslationResult& result) {
  if (!result.error) return std::nullopt;
  std::vector<zelk_note> notes;
  zelk_error e{};
  fill_c_error(*result.error, notes, e);
  return Error::from(e);
}

bool translates_in_parallel(const Options& options, std::uint64_t size) {
  return thread_budget(demand_of(options, InputKind::kMemory, size)).threads > 1;
}

TranslationResult translate_into(std::string_view input, const Options& options, OutputRoom& room,
                                 OutputSink& diagnostics) {
  MemoryInput bytes(input);
  // Every thread translates: the calling one waits meanwhile, and then
  // joins the output with the others.
  const ThreadBudget budget = thread_budget(demand_of(options, InputKind::kMemory, input.size()));
  return run_parallel_into(bytes, room, diagnostics, options.first_line, plan_of(budget));
}

Translation translate(std::string_view input, int first_line) {
  Options options;
  options.first_line = first_line;
  return translate(input, options);
}

// The spans of a translation, in a vector; memory that cannot be had for
// one is a failed write.
class SpanVector final : public SpanSink {
 public:
  int add(const OutputSpan& s) override {
    try {
      spans.push_back({s.output_offset, s.output_length, s.input_offset, s.input_length});
      return 0;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  }
  std::vector<Span> spans;
};

Translation translate(std::string_view input, const Options& options) {
  StringSink diagnostics;
  // Spans come from the exact parser on one thread.
  if (!options.spans && translates_in_parallel(options, input.size())) {
    Translation t;
    StringRoom room(t.output);
    TranslationResult r = translate_into(input, options, room, diagnostics);
    t.diagnostics = std::move(diagnostics.text);
    t.exit_status = r.exit_status;
    t.accepted = r.accepted;
    t.error = public_error(r);
    return t;
  }
  StringSink output;
  MemoryInput bytes(input);
  std::uint64_t read_end = 0;
  SpanVector spans;
  RunBounds bounds;
  if (options.spans) bounds.spans = &spans;
  TranslationResult r =
      run_sequential(bytes, output, false, diagnostics, options.first_line, read_end, bounds);
  return {std::move(output.text), std::move(diagnostics.text), r.exit_status, r.accepted,
          public_error(r),        std::move(spans.spans)};
}

int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, int first_line) {
  Options options;
  options.first_line = first_line;
  return translate_stream(in, out, err, options);
}

int translate_stream(std::FILE* in, std::FILE* out, std::FILE* err, const Options& options) {
  FileSink diagnostics(err);
  return translate_stream_into(in, out, diagnostics, options).exit_status;
}

TranslationResult translate_stream_into(std::FILE* in, std::FILE* out, OutputSink& diagnostics,
                                        const Options& options) {
  int out_fd = fileno(out);
  bool line_buffered = out_fd >= 0 && isatty(out_fd) > 0;
  FileSink output(out);

  // A regular file that the stream holds no bytes of is read at offsets:
  // in blocks where a sequential reader reads them, or in chunks by
  // several threads. Afterwards the stream is set where the blocks read
  // end, as if it had read them.
  int in_fd = fileno(in);
  struct stat st {};
  if (in_fd >= 0 && fstat(in_fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Output into the input file overwrites bytes the workers have yet to
    // read, at a time that differs from run to run: one thread reads each
    // byte at the one time a sequential run does.
    Options chosen = options;
    if (struct stat out_st{}; out_fd >= 0 && fstat(out_fd, &out_st) == 0 && out_st.st_dev == st.st_dev &&
                              out_st.st_ino == st.st_ino) {
      chosen.threads = 1;
    }
    off_t at = ftello(in);
    if (at >= 0 && at == lseek(in_fd, 0, SEEK_CUR) && !stream_holds_read_ahead(in) && std::feof(in) == 0 &&
        std::ferror(in) == 0) {
      auto origin = static_cast<std::uint64_t>(at);
      auto size = static_cast<std::uint64_t>(st.st_size);
      FileInput input(in_fd, origin, size > origin ? size - origin : 0);
      std::uint64_t read_end = 0;
      TranslationResult r = run(input, output, out_fd, line_buffered, diagnostics, chosen, read_end);
      (void)fseeko(in, static_cast<off_t>(origin + read_end), SEEK_SET);
      return r;
    }
  }
  // Anything else but a terminal is read in whole blocks from the
  // descriptor, where the stream holds no bytes of its own.
  if (in_fd >= 0 && isatty(in_fd) == 0 && std::feof(in) == 0 && std::ferror(in) == 0 &&
      !stream_holds_read_ahead(in)) {
    // A pipe or a FIFO on several threads, where it can be looked at.
    // The pipe's size is not known yet: the run chooses the chunk size once
    // it has widened the pipe.
    if (S_ISFIFO(st.st_mode)) {
      Demand demand = demand_of(options, InputKind::kPipe, 0);
      demand.line_buffered = line_buffered;
      if (const ThreadBudget budget = thread_budget(demand); budget.threads > 1) {
        if (std::optional<TranslationResult> r =
                run_pipe(in_fd, output, diagnostics, options.first_line, budget.threads, options.chunk_size))
          return *r;
      }
    }
    StreamBlockSource source(in_fd);
    return run_translation(source, output, line_buffered, diagnostics, options.first_line);
  }
  StdioSource source(in);
  return run_translation(source, output, line_buffered, diagnostics, options.first_line);
}

}  // namespace zelk
