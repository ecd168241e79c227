// zelk's library, built as a subproject: a whole translation and a pushed one.
#include <zelk/zelk.h>

#include <cstdio>
#include <string>

int main() {
  std::string pushed;
  zelk::Translator t([&](std::string_view s) { pushed += s; }, [](std::string_view) {});
  t.feed("x = f(a");
  t.feed(", 2)\n");
  bool ok = t.finish() == 1 && t.accepted() && pushed == zelk::translate("x = f(a, 2)\n").output &&
            pushed == "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n";
  std::puts(ok ? "host: zelk works as a subproject" : "host: FAILED");
  return ok ? 0 : 1;
}
