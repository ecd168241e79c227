/* The push interface of zelk.h from C99: every input of a table fed whole,
 * a byte at a time and in random pieces must give the bytes on out and err,
 * and the status, that the program gives for it; output arrives by the end
 * of the feed that completes it; a sink that fails ends the translation as
 * a failed write ends the program; two translators fed in turn do not
 * disturb each other; a sink that calls its own translator back is
 * refused; the version's numbers are there for C.
 *
 * usage: push_test ZELK_PROGRAM WORK_DIR
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <zelk/zelk.h>

static int failures = 0;
static const char* program;
static const char* work;

/* A growing byte string. */
typedef struct {
  char* bytes;
  size_t length;
} Text;

static void text_add(Text* t, const char* bytes, size_t length) {
  char* grown = realloc(t->bytes, t->length + length + 1);
  if (grown == NULL) {
    perror("push_test");
    exit(2);
  }
  memcpy(grown + t->length, bytes, length);
  t->bytes = grown;
  t->length += length;
  t->bytes[t->length] = '\0';
}

static void text_free(Text* t) {
  free(t->bytes);
  t->bytes = NULL;
  t->length = 0;
}

static int text_is(const Text* t, const char* bytes, size_t length) {
  return t->length == length && (length == 0 || memcmp(t->bytes, bytes, length) == 0);
}

/* What a translator wrote, and how its out sink is to fail: on the call
 * numbered fail_at (1 is the first), and on every later one; 0: never. */
typedef struct {
  Text out, err;
  int out_calls;
  int fail_at;
  int calls_after_failure;
} Sinks;

static int write_out(void* context, const char* bytes, size_t length) {
  Sinks* s = context;
  ++s->out_calls;
  if (length == 0) ++failures, fprintf(stderr, "FAILED: out called with no bytes\n");
  if (s->fail_at != 0 && s->out_calls >= s->fail_at) {
    if (s->out_calls > s->fail_at) ++s->calls_after_failure;
    return ENOSPC;
  }
  text_add(&s->out, bytes, length);
  return 0;
}

static int write_err(void* context, const char* bytes, size_t length) {
  text_add(&((Sinks*)context)->err, bytes, length);
  return 0;
}

/* The program's outcome for an input. */
typedef struct {
  Text out, err;
  int status;
} Outcome;

static void read_file(const char* path, Text* t) {
  FILE* f = fopen(path, "rb");
  char buffer[65536];
  size_t n;
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text_add(t, buffer, n);
  fclose(f);
}

static Outcome run_program(const char* input, size_t length, int first_line) {
  Outcome o = {{NULL, 0}, {NULL, 0}, -1};
  char in[4096], command[16384];
  FILE* f;
  int status;
  snprintf(in, sizeof in, "%s/in", work);
  f = fopen(in, "wb");
  if (f == NULL || fwrite(input, 1, length, f) != length || fclose(f) != 0) {
    perror(in);
    exit(2);
  }
  snprintf(command, sizeof command, "'%s' -l %d < '%s/in' > '%s/out' 2> '%s/err'", program, first_line, work,
           work, work);
  status = system(command);
  if (status == -1 || !WIFEXITED(status)) {
    fprintf(stderr, "push_test: cannot run %s\n", command);
    exit(2);
  }
  o.status = WEXITSTATUS(status);
  snprintf(in, sizeof in, "%s/out", work);
  text_add(&o.out, "", 0);
  read_file(in, &o.out);
  snprintf(in, sizeof in, "%s/err", work);
  text_add(&o.err, "", 0);
  read_file(in, &o.err);
  return o;
}

static void check(int ok, const char* name, const char* how, const char* what) {
  if (!ok) {
    ++failures;
    fprintf(stderr, "FAILED: %s, fed %s: %s\n", name, how, what);
  }
}

/* Feeds `input` in pieces of the sizes that `next_size` gives. */
typedef size_t next_size_fn(size_t left);

static size_t whole(size_t left) { return left; }
static size_t one_byte(size_t left) { return left < 1 ? left : 1; }
static size_t random_piece(size_t left) {
  /* Mostly small pieces, sometimes large ones; rand() with a fixed seed,
   * so a failure comes back the same. */
  size_t n = rand() % 4 == 0 ? (size_t)(rand() % 20000) : (size_t)(rand() % 9);
  return n < left ? n : left;
}

static void compare(const char* name, const char* input, size_t length, int first_line) {
  static const struct {
    const char* how;
    next_size_fn* next;
  } ways[] = {{"whole", whole}, {"a byte at a time", one_byte}, {"in random pieces", random_piece}};
  Outcome want = run_program(input, length, first_line);
  size_t w;
  for (w = 0; w < sizeof ways / sizeof ways[0]; ++w) {
    Sinks s = {{NULL, 0}, {NULL, 0}, 0, 0, 0};
    zelk_translator* t = zelk_translator_new(first_line, write_out, write_err, &s);
    size_t at = 0;
    int ended = 0, status;
    if (t == NULL) {
      fprintf(stderr, "push_test: no memory\n");
      exit(2);
    }
    while (at < length) {
      size_t n = ways[w].next(length - at);
      int r = zelk_translator_feed(t, input + at, n);
      if (ended) check(r == 1, name, ways[w].how, "feed returns 1 once ended");
      ended = r;
      at += n;
    }
    status = zelk_translator_finish(t);
    check(text_is(&s.out, want.out.bytes, want.out.length), name, ways[w].how, "out as the program's stdout");
    check(text_is(&s.err, want.err.bytes, want.err.length), name, ways[w].how, "err as the program's stderr");
    check(status == want.status, name, ways[w].how, "finish returns the program's status");
    check(zelk_translator_finish(t) == status, name, ways[w].how, "finish again returns the same");
    check(zelk_translator_accepted(t) == (want.err.length == 0 && status == 1), name, ways[w].how,
          "accepted when there was no diagnostic");
    if (ended) check(want.err.length != 0, name, ways[w].how, "feed ends only at an error");
    if (!text_is(&s.out, want.out.bytes, want.out.length) && s.out.length < 300 && want.out.length < 300)
      fprintf(stderr, "  got  [%s]\n  want [%s]\n", s.out.bytes ? s.out.bytes : "", want.out.bytes);
    zelk_translator_free(t);
    text_free(&s.out);
    text_free(&s.err);
  }
  text_free(&want.out);
  text_free(&want.err);
}

static char* repeat(const char* head, const char* unit, size_t count, const char* tail) {
  size_t h = strlen(head), u = strlen(unit), t = strlen(tail), i;
  char* s = malloc(h + u * count + t + 1);
  if (s == NULL) exit(2);
  memcpy(s, head, h);
  for (i = 0; i < count; ++i) memcpy(s + h + i * u, unit, u);
  memcpy(s + h + u * count, tail, t + 1);
  return s;
}

static void table(void) {
  static const struct {
    const char* name;
    const char* input;
    size_t length; /* 0: strlen */
  } cases[] = {
      {"empty", "", 0},
      {"one statement", "x = f(a, 2)\n", 0},
      {"several statements", "x = f(a, 2)\ny = -a.f + 0.5\n\n a || b && !c\np = (a + b) * c\n", 0},
      {"every operator", "a+b-c*d/e==f!=g<>h<i<=j>k>=l&&m||n,o.p\n", 0},
      {"literals", "msg = say(\"hi\", 'x'), \"a\\\"b]\", 'c]]d'\n", 0},
      {"literals over lines", "s = \"one\ntwo\" + 'three\nfour'\nt = 1\n", 0},
      {"comments and continuation", "a = 1 # note\n + b \\\n * c\n# alone\n", 0},
      {"numbers", "1 + .25 + 1.5e+3 + 2.e5 + 1e3 + 3.5e308 + 1.0e-400 + 0.000000000000000000000001\n", 0},
      {"syntax error", "a = 1\nb +\nc = 2\n", 0},
      {"error at the first token", ")\n", 0},
      {"no final newline", "a = 1\nb", 0},
      {"unclosed double-quoted literal", "a = \"open\nand on", 0},
      {"unclosed single-quoted literal", "a = 'open\n", 0},
      {"stray bytes", "a $ b @ c & d | e\n", 0},
      {"zero bytes", "a\0b = \"x\0y\"\n", 12},
      {"carriage returns", "a = 1\r\nb = 2\r\n", 0},
  };
  size_t i;
  char* s;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    size_t length = cases[i].length != 0 ? cases[i].length : strlen(cases[i].input);
    compare(cases[i].name, cases[i].input, length, i % 2 == 0 ? 1 : 1000);
  }
  /* Longer than the scanner's buffer and the output's block. */
  s = repeat("x = \"", "long literal ] ", 20000, "\"\n");
  compare("a long literal", s, strlen(s), 1);
  free(s);
  s = repeat("", "abcdefghij", 5000, " = 1\n");
  compare("a long name", s, strlen(s), 1);
  free(s);
  s = repeat("", "v = f(a, \"s\", 1.5) + b.g\n", 4000, "");
  compare("many statements", s, strlen(s), 1);
  free(s);
  s = repeat("a = 1\n", "f(", 5000, "a\n");
  compare("parse stack overflow", s, strlen(s), 1);
  free(s);
}

/* A statement's translation arrives by the return of the feed that held its
 * newline, and nothing of a statement comes before its bytes are fed. */
static void output_before_finish(void) {
  static const char* lines[] = {"x = f(a, 2)\n", "s = \"lit\n", "eral\" + 1\n", "y = b # more\n", " + c\n"};
  static const char* after[] = {"VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n", "",
                                "STR[lit\neral]NUM[1.000000e+00]EXEC[:add,2]=>s\n",
                                /* b is an operand once the token after it, on the next line, is read */
                                "", "VAR[b]VAR[c]EXEC[:add,2]=>y\n"};
  Sinks s = {{NULL, 0}, {NULL, 0}, 0, 0, 0};
  Text want = {NULL, 0};
  zelk_translator* t = zelk_translator_new(1, write_out, write_err, &s);
  size_t i, j;
  for (i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
    for (j = 0; lines[i][j] != '\0'; ++j) zelk_translator_feed(t, lines[i] + j, 1);
    text_add(&want, after[i], strlen(after[i]));
    text_add(&want, "", 0);
    check(text_is(&s.out, want.bytes, want.length), lines[i], "a byte at a time",
          "its output by its newline");
  }
  check(zelk_translator_finish(t) == 1 && zelk_translator_accepted(t), "statements", "a byte at a time",
        "accepted");
  zelk_translator_free(t);
  text_free(&s.out);
  text_free(&s.err);
  text_free(&want);
}

/* An out sink that fails on its first call, or its third. */
static void failing_sink(void) {
  static const char* message = "zelk: write error: No space left on device\n";
  char* input = repeat("", "a = b\n", 20000, "");
  int fail_at;
  for (fail_at = 1; fail_at <= 3; fail_at += 2) {
    Sinks s = {{NULL, 0}, {NULL, 0}, 0, fail_at, 0};
    zelk_translator* t = zelk_translator_new(1, write_out, write_err, &s);
    size_t at = 0, n = strlen(input);
    int ended = 0;
    char name[64];
    snprintf(name, sizeof name, "out fails on call %d", fail_at);
    for (; at < n && !ended; at += 6) ended = zelk_translator_feed(t, input + at, 6);
    check(ended, name, "a statement at a time", "feed returns 1");
    check(s.out_calls == fail_at, name, "a statement at a time", "out is not called again");
    check(zelk_translator_feed(t, "c = d\n", 6) == 1 && s.out_calls == fail_at, name, "after the end",
          "later bytes are ignored");
    check(zelk_translator_finish(t) == 2, name, "a statement at a time", "status 2");
    check(!zelk_translator_accepted(t), name, "a statement at a time", "not accepted");
    check(text_is(&s.err, message, strlen(message)), name, "a statement at a time", "the write error on err");
    check(s.out.length == (size_t)(fail_at - 1) * 10 &&
              (s.out.length == 0 || memcmp(s.out.bytes, "VAR[b]=>a\n", 10) == 0),
          name, "a statement at a time", "what out accepted before the failure");
    zelk_translator_free(t);
    text_free(&s.out);
    text_free(&s.err);
  }
  free(input);
}

/* Two translators, each fed a line in turn, write as each would alone. */
static void two_in_turn(void) {
  static const char* lines[2][4] = {
      {"p = g(alpha, \"one\")\n", "q = alpha.h * 2\n", "r = 'x]y'\n", "alpha || beta\n"},
      {"s = \"two\" # a comment, and the statement goes on\n", "  + k(beta)\n", "t = (beta +\n", "u = 3\n"}};
  static const int first_line[2] = {1, 100};
  Sinks s[2] = {{{NULL, 0}, {NULL, 0}, 0, 0, 0}, {{NULL, 0}, {NULL, 0}, 0, 0, 0}};
  zelk_translator* t[2];
  int k, i, status[2];
  for (k = 0; k < 2; ++k) t[k] = zelk_translator_new(first_line[k], write_out, write_err, &s[k]);
  for (i = 0; i < 4; ++i)
    for (k = 0; k < 2; ++k) zelk_translator_feed(t[k], lines[k][i], strlen(lines[k][i]));
  for (k = 0; k < 2; ++k) status[k] = zelk_translator_finish(t[k]);
  for (k = 0; k < 2; ++k) {
    Text whole = {NULL, 0};
    Outcome want;
    for (i = 0; i < 4; ++i) text_add(&whole, lines[k][i], strlen(lines[k][i]));
    want = run_program(whole.bytes, whole.length, first_line[k]);
    check(text_is(&s[k].out, want.out.bytes, want.out.length), k == 0 ? "first" : "second", "in turn",
          "out as alone");
    check(text_is(&s[k].err, want.err.bytes, want.err.length), k == 0 ? "first" : "second", "in turn",
          "err as alone");
    check(status[k] == want.status, k == 0 ? "first" : "second", "in turn", "status as alone");
    zelk_translator_free(t[k]);
    text_free(&s[k].out);
    text_free(&s[k].err);
    text_free(&whole);
    text_free(&want.out);
    text_free(&want.err);
  }
}

/* Sinks that call their own translator back, once: feed, finish or free,
 * from out or from err; calls counts every sink call from that one on. */
typedef enum { CALL_FEED, CALL_FINISH, CALL_FREE } Reentry;

typedef struct {
  Sinks sinks;
  zelk_translator* t;
  int from_err; /* 0: from out */
  Reentry call;
  int calls;    /* reentering calls made */
  int returned; /* what the last one returned */
} Reentering;

static void reenter(Reentering* r) {
  if (r->calls++ != 0) return;
  switch (r->call) {
    case CALL_FEED:
      r->returned = zelk_translator_feed(r->t, "c = 3\n", 6);
      break;
    case CALL_FINISH:
      r->returned = zelk_translator_finish(r->t);
      break;
    case CALL_FREE:
      zelk_translator_free(r->t);
      r->returned = ZELK_REENTERED;
      break;
  }
}

static int reentering_out(void* context, const char* bytes, size_t length) {
  Reentering* r = context;
  text_add(&r->sinks.out, bytes, length);
  if (!r->from_err) reenter(r);
  return 0;
}

static int reentering_err(void* context, const char* bytes, size_t length) {
  Reentering* r = context;
  text_add(&r->sinks.err, bytes, length);
  if (r->from_err) reenter(r);
  return 0;
}

/* A feed or finish of a translator from inside its own sink is refused and
 * changes nothing: the output, the diagnostics and the status are the
 * program's, and the bytes a sink is handed are not overwritten under it. A
 * free from inside it calls no sink again, and frees the translator once the
 * feed that called the sink has returned. */
static void reentering_sinks(void) {
  static const struct {
    const char* input;
    int from_err;
  } inputs[] = {{"x = 1\ny = 2\n", 0}, {"x = 1\ny +\nz = 2\n", 1}};
  static const char* calls[] = {"feed", "finish", "free"};
  size_t i;
  int call;
  for (i = 0; i < sizeof inputs / sizeof inputs[0]; ++i) {
    Outcome want = run_program(inputs[i].input, strlen(inputs[i].input), 1);
    for (call = CALL_FEED; call <= CALL_FREE; ++call) {
      Reentering r;
      char name[64];
      int status;
      memset(&r, 0, sizeof r);
      r.from_err = inputs[i].from_err;
      r.call = (Reentry)call;
      r.t = zelk_translator_new(1, reentering_out, reentering_err, &r);
      snprintf(name, sizeof name, "%s from the %s sink", calls[call], r.from_err ? "err" : "out");
      zelk_translator_feed(r.t, inputs[i].input, strlen(inputs[i].input));
      if (call == CALL_FREE) {
        check(r.calls == 1, name, "whole", "no sink called after the free");
        text_free(&r.sinks.out);
        text_free(&r.sinks.err);
        continue;
      }
      status = zelk_translator_finish(r.t);
      check(r.calls >= 1, name, "whole", "the sink called back");
      check(r.returned == ZELK_REENTERED, name, "whole", "the call returns ZELK_REENTERED");
      check(text_is(&r.sinks.out, want.out.bytes, want.out.length), name, "whole",
            "out as the program's stdout");
      check(text_is(&r.sinks.err, want.err.bytes, want.err.length), name, "whole",
            "err as the program's stderr");
      check(status == want.status, name, "whole", "finish returns the program's status");
      check(zelk_translator_accepted(r.t) == (want.err.length == 0), name, "whole",
            "accepted as the program");
      zelk_translator_free(r.t);
      text_free(&r.sinks.out);
      text_free(&r.sinks.err);
    }
    text_free(&want.out);
    text_free(&want.err);
  }
}

/* The error's facts from C: a statement joined to the next by a comment
 * stops at the `)` of the next physical line, cut into pieces. */
static void error_place(void) {
  static const char input[] = "x = 1\na + # c\n )\n";
  zelk_translator* t = zelk_translator_new(1, NULL, NULL, NULL);
  zelk_error e;
  size_t i;
  for (i = 0; i < sizeof input - 1; i += 4)
    zelk_translator_feed(t, input + i, sizeof input - 1 - i < 4 ? sizeof input - 1 - i : 4);
  zelk_translator_finish(t);
  check(zelk_translator_error(t, &e) == 1 && e.kind == ZELK_ERROR_SYNTAX, "error place", "in pieces of 4",
        "a syntax error");
  check(e.line == 3 && e.offset == 15 && e.length == 1 && e.column == 2, "error place", "in pieces of 4",
        "line 3, offset 15, length 1, column 2");
  check(e.text_length == 1 && e.text[0] == ')' && strcmp(e.message, "syntax error") == 0, "error place",
        "in pieces of 4", "the token's text and the message");
  check(e.note_count == 1 && e.notes[0].kind == ZELK_NOTE_COMMENT_JOIN && e.notes[0].offset == 10 &&
            e.notes[0].length == 4,
        "error place", "in pieces of 4", "the comment that joined the lines");
  zelk_translator_free(t);
  t = zelk_translator_new(1, NULL, NULL, NULL);
  zelk_translator_feed(t, "a\n", 2);
  zelk_translator_finish(t);
  check(zelk_translator_error(t, &e) == 0 && e.kind == ZELK_ERROR_NONE && e.text == NULL, "error place",
        "accepted", "none");
  zelk_translator_free(t);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: push_test ZELK_PROGRAM WORK_DIR\n");
    return 2;
  }
  program = argv[1];
  work = argv[2];
  srand(12345);
  check(zelk_version() != NULL && strchr(zelk_version(), '.') != NULL, "version", "-", "major.minor.patch");
  table();
  output_before_finish();
  failing_sink();
  two_in_turn();
  reentering_sinks();
  error_place();
  {
    char numbers[64];
    snprintf(numbers, sizeof numbers, "%d.%d.%d", ZELK_VERSION_MAJOR, ZELK_VERSION_MINOR, ZELK_VERSION_PATCH);
    check(strcmp(numbers, zelk_version()) == 0 && strcmp(ZELK_VERSION_STRING, zelk_version()) == 0, "version",
          "-", "the numbers from C are the library's version");
  }
  zelk_translator_free(NULL);
  if (failures == 0) puts("push_test: all checks passed");
  return failures == 0 ? 0 : 1;
}
