// zelk: translates infix expression statements on standard input into a
// postfix token stream on standard output.
#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver/command_line.h"
#include "driver/environment.h"
#include "zelk/zelk.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The C library maps each allocation of more than 128 KiB (a little more
  // once one is freed) apart, and unmaps it when it is freed: on all cores
  // the regions' output storage, the workers' buffers and their number
  // caches are some eighty such maps, and giving their pages back one map
  // at a time at the end of a run took 3.5 ms of the 46 ms of zelk <
  // c100.txt, where the exit gives the heap back faster. Up to 4 MiB they
  // come from the heap now; a longer literal or name still has maps of its
  // own, so that peak memory stays within 1 MB of what it was (literals of
  // 10 and 30 MB; on one thread 3.8 MB against 3.6). zelk < c100.txt:
  // 0.051 s against 0.047 s, interleaved medians of 15.
  (void)mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
  zelk::CommandLine command = zelk::parse_command_line(argc, argv);
  if (!command.run) {
    // Standard error is unbuffered: the message goes out in one write.
    (void)std::fwrite(command.message.data(), 1, command.message.size(), stderr);
    return 1;
  }
  zelk::Options options;
  options.first_line = command.first_line;
  options.threads = zelk::thread_setting(std::getenv("ZELK_THREADS"));
  // The program's standard input and output are the pipes of a pipeline
  // as often as not: its other processes have their share of processors,
  // and a wide output pipe for its reader.
  options.in_pipeline = true;
  return zelk::translate_stream(stdin, stdout, stderr, options);
}
