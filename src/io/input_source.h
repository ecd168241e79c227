// The interface of every sequential source of input bytes.
#ifndef ZELK_IO_INPUT_SOURCE_H_
#define ZELK_IO_INPUT_SOURCE_H_

#include <cstddef>

namespace zelk {

// Where the bytes come from. A source is asked for at most `room` bytes at a
// time; it answers with the bytes it got, 0 at the end of the input.
//
// A source of pushed input (bytes handed over by a caller in pieces) also
// answers 0 between two pieces, with `later` set: nothing now, but the
// input goes on. The scanner then stops where the bytes ran out and goes on
// from there when it is asked again; a source that blocks never sets it.
class InputSource {
 public:
  struct Result {
    std::size_t got = 0;
    bool failed = false;  // the read failed; the run cannot go on
    bool later = false;   // got == 0, but more input is to come
  };
  virtual ~InputSource() = default;
  virtual Result read(char* destination, std::size_t room) = 0;
  // True for a terminal, read a line at a time: each read may wait for a
  // person to type.
  virtual bool interactive() const { return false; }
  // False once a read can no longer reach the device: a terminal's end of
  // input, once seen, is kept, and later reads return at once.
  virtual bool may_wait() const { return interactive(); }
  // True for a source whose reads never wait and whose bytes are the same
  // whenever they are read (a regular file, memory): reading a little
  // sooner than the scanner would is then invisible.
  virtual bool reads_ahead_unseen() const { return false; }
};

}  // namespace zelk

#endif  // ZELK_IO_INPUT_SOURCE_H_
