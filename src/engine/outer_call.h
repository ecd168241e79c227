// The one rule of the C interface for calls on a translator or a reader
// from inside its own sink or callback (zelk/zelk.h): while a feed or
// finish runs, the bytes handed to the callback are the object's, and its
// state is between two steps, so another feed or finish is refused, and a
// free is put off until the outer call returns.
#ifndef ZELK_ENGINE_OUTER_CALL_H_
#define ZELK_ENGINE_OUTER_CALL_H_

#include "zelk/zelk.h"

namespace zelk {

// Runs `call` as the feed or finish of `object` (which has the flags
// `in_call` and `free_when_returned`) and returns its result, or
// ZELK_REENTERED when the object is in a call already; deletes the object
// afterwards when its callback freed it meanwhile.
template <typename Object, typename Call>
int outer_call(Object* object, Call call) {
  if (object->in_call) return ZELK_REENTERED;
  object->in_call = true;
  int result = call();
  object->in_call = false;
  if (object->free_when_returned) delete object;
  return result;
}

}  // namespace zelk

#endif  // ZELK_ENGINE_OUTER_CALL_H_
