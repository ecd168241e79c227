// The push translator against the whole-input translation: the same bytes
// on both sinks and the same status however the input is cut into feeds;
// zelk::Translator's sinks; and the embedding faults of a host process: a
// locale with a decimal comma, signals that interrupt reads and writes, and
// the caller's output pipe, widened only when it says it is in a pipeline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <zelk/zelk.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "error_place.h"
#include "statement_text.h"

namespace {

struct Pushed {
  std::string out, err;
  int status = -1;
  bool accepted = false;
  std::optional<zelk::Error> error;
};

// Feeds `input` in pieces of the given sizes (the last one takes the rest).
Pushed push(std::string_view input, const std::vector<std::size_t>& sizes, int first_line = 1) {
  Pushed p;
  zelk::Translator t([&](std::string_view s) { p.out += s; }, [&](std::string_view s) { p.err += s; },
                     first_line);
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    n = std::min(n, input.size() - at);
    t.feed(input.substr(at, n));
    at += n;
  }
  t.feed(input.substr(at));
  p.status = t.finish();
  p.accepted = t.accepted();
  p.error = t.error();
  return p;
}

void expect_as_whole(std::string_view input, const std::vector<std::size_t>& sizes, int first_line = 1) {
  zelk::Translation whole = zelk::translate(input, first_line);
  Pushed p = push(input, sizes, first_line);
  ASSERT_EQ(p.out, whole.output) << input;
  ASSERT_EQ(p.err, whole.diagnostics) << input;
  ASSERT_EQ(p.status, whole.exit_status) << input;
  ASSERT_EQ(p.accepted, whole.accepted) << input;
  ASSERT_EQ(zelk_test::describe(p.error), zelk_test::describe(whole.error)) << input;
  if (whole.error) {
    ASSERT_TRUE(zelk_test::on_its_token(input, *whole.error));
  }
}

// Statements of every kind of token, with comments, continuations, literals
// over lines, stray bytes and, now and then, an error.
std::string random_input(std::mt19937& rng, std::size_t statements) {
  static const std::vector<std::string> pieces = zelk_test::with_token_spellings({
      "a",
      "b1",
      "_x",
      "f(",
      ".g",
      "g()",
      "2",
      ".5",
      "1.5e+3",
      "1e",
      "3.5e308",
      " \"lit\"",
      " \"a\\\"b\nc\"",
      " 'q]'",
      " 'x\ny'",
      " # note\n",
      " \\\n",
      " ",
      "\t",
      "$",
      std::string(1, '\0'),
      "\"",
      "'",
      "\r",
  });
  std::string s;
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  for (std::size_t i = 0; i < statements; ++i) {
    if (rng() % 3 == 0) s += "v = ";
    std::size_t n = 1 + rng() % 8;
    for (std::size_t k = 0; k < n; ++k) s += pieces[piece(rng)];
    s += "\n";
  }
  return s;
}

TEST(PushTranslator, SameAsWholeForEveryCut) {
  // A short input cut in two at every place, and a byte at a time.
  const std::string input = "x = f(a, 2)\ns = \"one\ntwo\" + 'q' # c\n  * 1.5e+3\ny = -a.f + 0.5\nb +\n";
  for (std::size_t cut = 0; cut <= input.size(); ++cut) expect_as_whole(input, {cut});
  expect_as_whole(input, std::vector<std::size_t>(input.size(), 1));
}

TEST(PushTranslator, SameAsWholeForRandomInputsAndCuts) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string input = random_input(rng, 1 + rng() % 40);
    std::vector<std::size_t> sizes;
    for (std::size_t total = 0; total < input.size();) {
      sizes.push_back(rng() % 4 == 0 ? rng() % 200 : rng() % 4);
      total += sizes.back();
    }
    expect_as_whole(input, sizes, static_cast<int>(rng() % 100));
  }
}

TEST(PushTranslator, SameAsWholeForLongTokensAndOutput) {
  // Past the scanner's buffer and past an output block, in pieces of many
  // sizes, with the tokens cut at every kind of place.
  std::string literal = "s = \"" + std::string(100000, 'x') + "\"\n";
  std::string name = std::string(40000, 'n') + " = 1\n";
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "v = f(a, \"s\", 1.5) + b.g\n";
  for (const std::string& input : {literal, name, many, literal + "a +\n"}) {
    for (std::size_t size : {1U, 7U, 4096U, 8193U, 70000U}) {
      expect_as_whole(input, std::vector<std::size_t>(input.size() / size + 1, size));
    }
  }
}

TEST(Translator, SinkReturningAnErrorEndsTheTranslation) {
  std::string out, err;
  int calls = 0;
  zelk::Translator t(
      [&](std::string_view s) {
        if (++calls == 2) return EPIPE;
        out += s;
        return 0;
      },
      [&](std::string_view s) { err += s; });
  EXPECT_FALSE(t.feed("a = 1\n"));
  EXPECT_TRUE(t.feed("b = 2\n"));
  EXPECT_TRUE(t.feed("c = 3\n"));
  EXPECT_EQ(t.finish(), 2);
  EXPECT_FALSE(t.accepted());
  EXPECT_EQ(out, "NUM[1.000000e+00]=>a\n");
  EXPECT_EQ(err, "zelk: write error: Broken pipe\n");
  EXPECT_EQ(calls, 2);
}

TEST(Translator, ExceptionFromASinkComesBackFromTheFeed) {
  std::string err;
  zelk::Translator t([](std::string_view) -> int { throw std::runtime_error("sink"); },
                     [&](std::string_view s) { err += s; });
  EXPECT_THROW(t.feed("a = 1\n"), std::runtime_error);
  EXPECT_EQ(t.finish(), 2);
  EXPECT_EQ(err, "zelk: write error: Input/output error\n");
}

// A sink that feeds or finishes its own translator is refused with
// std::logic_error; caught in the sink, the translation goes on untouched.
TEST(Translator, CallFromItsOwnSinkIsRefused) {
  for (bool finish : {false, true}) {
    std::string out;
    int refused = 0;
    zelk::Translator* self = nullptr;
    zelk::Translator t(
        [&](std::string_view s) {
          out += s;
          try {
            if (finish) {
              self->finish();
            } else {
              self->feed("c = 3\n");
            }
          } catch (const std::logic_error&) {
            ++refused;
          }
        },
        [](std::string_view) {});
    self = &t;
    EXPECT_FALSE(t.feed("x = 1\ny = 2\n"));
    EXPECT_EQ(t.finish(), 1);
    EXPECT_TRUE(t.accepted());
    EXPECT_EQ(out, zelk::translate("x = 1\ny = 2\n").output);
    EXPECT_EQ(refused, 1) << finish;
  }
}

// A sink that frees its own translator: the sinks are not called again,
// the call that called the sink returns as if they had taken every byte,
// and the translator is freed as it returns (under LeakSanitizer, one left
// behind fails the test).
TEST(Translator, FreeFromItsOwnSinkFreesItOnReturn) {
  struct Freeing {
    zelk_translator* t = nullptr;
    bool from_err = false;
    int calls_after_free = -1;  // -1: not freed yet
    static int sink(Freeing* f, bool err) {
      if (f->calls_after_free >= 0) {
        ++f->calls_after_free;
      } else if (err == f->from_err) {
        zelk_translator_free(f->t);
        f->calls_after_free = 0;
      }
      return 0;
    }
    static int out(void* c, const char*, std::size_t) { return sink(static_cast<Freeing*>(c), false); }
    static int err(void* c, const char*, std::size_t) { return sink(static_cast<Freeing*>(c), true); }
  };
  std::string blocks;  // output of several blocks, written within one feed
  for (int i = 0; i < 5000; ++i) blocks += "v = f(a, \"s\", 1.5) + b.g\n";
  const struct {
    std::string input;
    bool from_err;
    bool in_finish;  // the sink is first called by finish, not by the feed
    int returned;    // what that call returns
  } cases[] = {
      {blocks, false, false, 0},
      {"x = 1\ny +\nz = 2\n", true, false, 1},  // the diagnostic, then the ERROR token
      {"x = 1", false, true, 1},
      {"x = 1", true, true, 1},
  };
  for (const auto& c : cases) {
    Freeing f;
    f.from_err = c.from_err;
    f.t = zelk_translator_new(1, &Freeing::out, &Freeing::err, &f);
    ASSERT_NE(f.t, nullptr);
    int returned = zelk_translator_feed(f.t, c.input.data(), c.input.size());
    if (c.in_finish) {
      ASSERT_EQ(returned, 0) << c.input;
      ASSERT_EQ(f.calls_after_free, -1) << c.input;
      returned = zelk_translator_finish(f.t);
    }
    EXPECT_EQ(f.calls_after_free, 0) << c.input;
    EXPECT_EQ(returned, c.returned) << c.input;
  }
}

// A host that has set a locale with a decimal comma: numbers out of the
// range of a double are still converted as the program converts them.
TEST(EmbeddingFaults, ConversionIgnoresTheLocale) {
  const char* name = nullptr;
  for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_ALL, candidate) != nullptr) {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) GTEST_SKIP() << "no locale with a decimal comma here (tests/CMakeLists.txt makes one)";
  zelk::Translation t = zelk::translate("3.5e308 + 1.5e-400 + 2.5\n");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(t.output, "NUM[Inf]NUM[0.000000e+00]EXEC[:add,2]NUM[2.500000e+00]EXEC[:add,2]\n") << name;
}

// A byte pushed back with ungetc before translate_stream is the input's
// first byte, on one thread and on several, for a file of a few bytes and
// for one large enough to be cut.
TEST(EmbeddingFaults, PushedBackByteIsRead) {
  std::string large;
  while (large.size() < (std::size_t{3} << 20)) large += "v = f(a, \"s\", 1.5) + b.g\n";
  for (const std::string& content : {std::string("a + b\nc\n"), large}) {
    for (unsigned threads : {1U, 4U}) {
      // A file opened afresh, as a program that peeks at its input opens it.
      char path[] = "/tmp/zelk_pushed_back_XXXXXX";
      int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      close(fd);
      std::FILE* in = std::fopen(path, "r");
      unlink(path);
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      ASSERT_TRUE(in && out && err);
      ASSERT_EQ(std::ungetc('(', in), '(');
      zelk::Options options;
      options.threads = threads;
      int status = zelk::translate_stream(in, out, err, options);
      auto read_back = [](std::FILE* f) {
        std::string s;
        std::rewind(f);
        for (int c; (c = std::getc(f)) != EOF;) s += static_cast<char>(c);
        return s;
      };
      zelk::Translation want = zelk::translate("(" + content);
      EXPECT_EQ(read_back(out), want.output) << content.size() << " bytes, " << threads << " threads";
      EXPECT_EQ(read_back(err), want.diagnostics) << content.size() << " bytes, " << threads << " threads";
      EXPECT_EQ(status, want.exit_status);
      std::fclose(in);
      std::fclose(out);
      std::fclose(err);
    }
  }
}

void on_signal(int) {}

// A host with a signal handler installed without SA_RESTART: reads and
// writes of translate_stream are interrupted again and again, and go on.
TEST(EmbeddingFaults, InterruptedReadsAndWritesAreRetried) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  // A translation that stops early must fail the test, not end it.
  void (*previous_pipe)(int) = signal(SIGPIPE, SIG_IGN);

  std::string input;
  for (int i = 0; i < 20000; ++i) input += "v = f(a, \"s\", 1.5) + b.g\n";
  zelk::Translation want = zelk::translate(input);

  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(pipe(in_pipe), 0);
  ASSERT_EQ(pipe(out_pipe), 0);
  std::FILE* in = fdopen(in_pipe[0], "r");
  std::FILE* out = fdopen(out_pipe[1], "w");
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(in && out && err);

  std::atomic<bool> done{false};
  int status = -1;
  std::thread translating([&] {
    status = zelk::translate_stream(in, out, err);
    // Whatever happened, the writer and the reader see their ends close.
    std::fclose(in);
    std::fclose(out);
    done = true;
  });
  pthread_t target = translating.native_handle();
  // Writes the input in small pieces, so that reads wait.
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += 512) {
      std::size_t n = std::min<std::size_t>(512, input.size() - at);
      ssize_t written = write(in_pipe[1], input.data() + at, n);
      if (written < 0 && errno == EINTR) continue;  // the signal may reach this thread too
      if (written != static_cast<ssize_t>(n)) break;
      if (at % (64 * 512) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(in_pipe[1]);
  });
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  // Reads the output slowly at first, so that writes wait.
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
    if (got.size() < 400000) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  writer.join();
  translating.join();
  interrupter.join();
  close(out_pipe[0]);
  std::string diagnostics;
  std::rewind(err);
  for (int c; (c = std::getc(err)) != EOF;) diagnostics += static_cast<char>(c);
  std::fclose(err);
  sigaction(SIGUSR1, &previous, nullptr);
  signal(SIGPIPE, previous_pipe);

  EXPECT_EQ(diagnostics, want.diagnostics);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(got == want.output) << got.size() << " bytes of " << want.output.size();
}

// translate_stream widens the caller's output pipe only when told that it
// runs in a pipeline; the output is the same either way.
TEST(EmbeddingFaults, OutputPipeWidenedOnlyInPipeline) {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2) {
    GTEST_SKIP() << "one processor: one thread, and no pipe to widen";
  }
  std::string input;
  while (input.size() < (std::size_t{3} << 20)) input += "v = f(a, \"s\", 1.5) + b.g\n";
  const zelk::Translation want = zelk::translate(input);
  for (bool in_pipeline : {false, true}) {
    SCOPED_TRACE(in_pipeline ? "in a pipeline" : "not in a pipeline");
    std::FILE* in = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(in && err);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
    std::rewind(in);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int before = fcntl(ends[1], F_GETPIPE_SZ);
    std::FILE* out = fdopen(ends[1], "w");
    ASSERT_TRUE(out);
    std::string got;
    std::thread reader([&] {
      char buffer[1 << 16];
      for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    });
    zelk::Options options;
    options.threads = 2;
    options.in_pipeline = in_pipeline;
    const int status = zelk::translate_stream(in, out, err, options);
    const int after = fcntl(ends[1], F_GETPIPE_SZ);
    std::fclose(out);
    reader.join();
    close(ends[0]);
    std::fclose(in);
    std::fclose(err);
    EXPECT_EQ(got, want.output);
    EXPECT_EQ(status, want.exit_status);
    if (!in_pipeline) {
      EXPECT_EQ(after, before);
    } else {
      // Where the system allows a pipe of 1 MiB at all.
      int probe[2];
      ASSERT_EQ(pipe(probe), 0);
      const bool allowed = fcntl(probe[1], F_SETPIPE_SZ, 1 << 20) >= 0;
      close(probe[0]);
      close(probe[1]);
      if (allowed) {
        EXPECT_EQ(after, 1 << 20);
      }
    }
  }
}

}  // namespace
