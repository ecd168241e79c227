// zelk: translates infix expression statements on standard input into a
// postfix token stream on standard output.
#include <cstdio>
#include <cstdlib>

#include "driver/command_line.h"
#include "driver/environment.h"
#include "zelk/zelk.h"

int main(int argc, char** argv) {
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
