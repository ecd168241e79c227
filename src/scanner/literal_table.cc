#include "scanner/literal_table.h"

#include <cstring>

namespace zelk {

void escape_char(std::string& out, std::string_view text, char c) {
  out.reserve(out.size() + text.size());
  while (!text.empty()) {
    const void* hit = std::memchr(text.data(), c, text.size());
    if (hit == nullptr) {
      out.append(text);
      return;
    }
    std::size_t n = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + 1;
    out.append(text.data(), n);
    out.push_back(c);
    text.remove_prefix(n);
  }
}

std::uint32_t LiteralTable::store(std::string_view text) {
  std::string s;
  if (!spare_.empty()) {
    s = std::move(spare_.back());
    spare_.pop_back();
    s.clear();
  }
  escape_char(s, text, kLiteralDoubled);
  ++literal_count_;
  live_.push_back({literal_count_, std::move(s)});
  return literal_count_;
}

std::string_view LiteralTable::text(std::uint32_t slot) const {
  for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
    if (it->number == slot) return it->text;
  }
  return {};
}

void LiteralTable::release(std::uint32_t slot) {
  for (auto it = live_.end(); it != live_.begin();) {
    --it;
    if (it->number != slot) continue;
    // Keep the storage of ordinary literals for the next one; a huge one is
    // let go so that it does not pin its memory for the rest of the run.
    if (it->text.capacity() <= 4096 && spare_.size() < 8) spare_.push_back(std::move(it->text));
    live_.erase(it);
    return;
  }
}

}  // namespace zelk
