/*
 * Maps token codes to their kinds' names through a switch generated from the shared kind list.
 */
#include "scanner/token_kind.h"

namespace zelk {

std::string_view token_kind_name(int code) {
  switch (code) {
#define ZELK_TOKEN_NAME(name, code, spelling) \
  case (code):                                \
    return #name;
    // Two kinds given the same code fail to compile here, as duplicate case labels.
    ZELK_TOKEN_KINDS(ZELK_TOKEN_NAME)
#undef ZELK_TOKEN_NAME
  }
  return "?";
}

}  // namespace zelk
