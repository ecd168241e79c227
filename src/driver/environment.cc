#include "driver/environment.h"

namespace zelk {

unsigned thread_setting(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  // More threads than this gain nothing and cost memory.
  constexpr unsigned kMost = 1024;
  unsigned n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > kMost) n = kMost;
  }
  return n;
}

}  // namespace zelk
