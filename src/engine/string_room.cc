// Compiled as C++23 where the compiler can (CMakeLists.txt): the string is
// then not cleared, page by page on one thread, before it is written.
#include "engine/string_room.h"

namespace zelk {

void fill_string(std::string& text, std::size_t size, const std::function<void(char*)>& fill) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The size asked for, not the second argument: GCC 12's library passes
  // the capacity there, which may be more.
  text.resize_and_overwrite(size, [&](char* at, std::size_t) {
    fill(at);
    return size;
  });
#else
  text.resize(size);
  fill(text.data());
#endif
}

}  // namespace zelk
