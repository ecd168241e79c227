// zelk: translates infix expression statements on standard input into a
// postfix token stream on standard output.
#include <unistd.h>

#include <cstdio>

#include "driver/command_line.h"
#include "parser/output_buffer.h"
#include "engine/translation_run.h"
#include "scanner/input_buffer.h"

int main(int argc, char** argv) {
  zelk::CommandLine command = zelk::parse_command_line(argc, argv);
  // Standard error is written directly, unbuffered, so that a message comes
  // before output that is still buffered.
  zelk::FdSink diagnostics(STDERR_FILENO);
  if (!command.run) {
    (void)diagnostics.write(command.message.data(), command.message.size());
    return 1;
  }
  zelk::StdioSource input(stdin);
  zelk::FdSink output(STDOUT_FILENO);
  // A line at a time to a terminal, in blocks otherwise.
  bool line_buffered = isatty(STDOUT_FILENO) > 0;
  return zelk::run_translation(input, output, line_buffered, diagnostics, command.first_line).exit_status;
}
