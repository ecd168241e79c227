#include "zelk/zelk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "engine/block_source.h"
#include "engine/c_error.h"
#include "engine/memory_translation.h"
#include "engine/parallel_run.h"
#include "engine/pipe_run.h"
#include "engine/processors.h"
#include "engine/stream_blocks.h"
#include "engine/stream_read_ahead.h"
#include "engine/string_room.h"
#include "engine/translation_run.h"

namespace zelk {
namespace {

// Below this size one thread is as fast as several: starting them and
// cutting the input cost more than they save (bench/run.sh, parallel part).
constexpr std::uint64_t kParallelFrom = std::uint64_t{1} << 20;

// The threads to translate on: one per processor that this process may run
// on (so that taskset and the limits of a container are kept) and never
// more, as more gain nothing and each costs memory: this, with the bytes in
// flight that the parallel run bounds, bounds the memory of a run whatever
// the setting.
unsigned resolve_threads(unsigned threads) {
  unsigned processors = available_processors();
  return threads != 0 ? std::min(threads, processors) : processors;
}

// Whether to cut `input` for several threads, and how.
bool plan_parallel(const Options& options, std::uint64_t size, ParallelPlan& plan) {
  plan.threads = resolve_threads(options.threads);
  plan.chunk_size = options.chunk_size;
  return plan.threads > 1 && (options.chunk_size != 0 || size >= kParallelFrom);
}

// Many threads make output faster than the reader of a pipe takes it in
// the pipe's default 64 KiB; a larger pipe lets it take the output in fewer
// reads, with fewer waits on both sides (bench/run.sh, parallel part: zelk
// < in | cat). Where the system refuses, the pipe stays as it is. True for
// a pipe.
bool widen_pipe(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  return true;
}

// Translates a random-access input on as many threads as the options and
// the input allow.
TranslationResult run(RandomAccessInput& input, OutputSink& output, int output_fd, bool line_buffered,
                      OutputSink& diagnostics, const Options& options, std::uint64_t& read_end) {
  ParallelPlan plan;
  if (!line_buffered && plan_parallel(options, input.size(), plan)) {
    // With the default count, the writer has a processor of its own
    // (bench/run.sh, parallel part: on 15 processors 14 workers were 12%
    // faster than 15), and so has the reader of a pipe in a pipeline.
    if (options.threads == 0 && plan.threads > 2) --plan.threads;
    if (options.in_pipeline && output_fd >= 0 && widen_pipe(output_fd) && options.threads == 0 &&
        plan.threads > 2)
      --plan.threads;
    return run_parallel(input, output, diagnostics, options.first_line, plan, read_end);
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
  ParallelPlan plan;
  return plan_parallel(options, size, plan);
}

TranslationResult translate_into(std::string_view input, const Options& options, OutputRoom& room,
                                 OutputSink& diagnostics) {
  MemoryInput bytes(input);
  ParallelPlan plan;
  // Every thread translates: the calling one waits meanwhile, and then
  // joins the output with the others.
  if (!plan_parallel(options, input.size(), plan)) plan.threads = 1;
  return run_parallel_into(bytes, room, diagnostics, options.first_line, plan);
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
    if (!line_buffered && S_ISFIFO(st.st_mode)) {
      unsigned threads = resolve_threads(options.threads);
      // With the default count, the writer needs a processor of its own,
      // and so does the producer in a pipeline (bench/run.sh, parallel
      // part).
      if (options.threads == 0) {
        if (options.in_pipeline && threads > 3) threads -= 2;
        if (!options.in_pipeline && threads > 2) threads -= 1;
        threads = std::min(threads, kPipeThreads);
      }
      if (std::optional<TranslationResult> r =
              run_pipe(in_fd, output, diagnostics, options.first_line, threads, options.chunk_size))
        return *r;
    }
    StreamBlockSource source(in_fd);
    return run_translation(source, output, line_buffered, diagnostics, options.first_line);
  }
  StdioSource source(in);
  return run_translation(source, output, line_buffered, diagnostics, options.first_line);
}

}  // namespace zelk
