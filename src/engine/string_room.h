// A std::string made at its final size and written once, by the threads
// that `fill` runs on, without being cleared first where the standard
// library allows it (resize_and_overwrite): no thread but those touches its
// pages.
#ifndef ZELK_ENGINE_STRING_ROOM_H_
#define ZELK_ENGINE_STRING_ROOM_H_

#include <cstddef>
#include <functional>
#include <string>

namespace zelk {

// Makes `text` `size` bytes long, which `fill` writes, all of them, from
// the pointer it is given. Throws std::bad_alloc.
void fill_string(std::string& text, std::size_t size, const std::function<void(char*)>& fill);

}  // namespace zelk

#endif  // ZELK_ENGINE_STRING_ROOM_H_
