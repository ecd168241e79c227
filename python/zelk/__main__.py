"""python -m zelk [-l N]: the zelk program, from the package alone.

Standard input is translated to standard output, with the diagnostics on
standard error, as the program does: the same options and messages, the
same ZELK_THREADS, the same exit status, the same bytes left in a pipe or
offset in a file after a stop; a broken output pipe or an interrupt ends
it as they end the program.
"""

import os
import signal
import sys

from . import _translate_file, _zelk


def main() -> int:
    # As the program, which Python's own handlers would not be.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    run, message, first_line = _zelk.command_line([b"zelk"] + [os.fsencode(a) for a in sys.argv[1:]])
    if not run:
        while message:
            message = message[os.write(2, message) :]
        return 1
    threads = _zelk.thread_setting(os.environ.get("ZELK_THREADS"))
    return _translate_file(0, 1, first_line, threads, 2, True).exit_status


if __name__ == "__main__":
    sys.exit(main())
