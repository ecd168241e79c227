#include "scanner/name_table.h"

namespace zelk {

std::uint64_t NameTable::hash_of(std::string_view text) {
  // FNV-1a, then a final mix so that the low bits, which pick the slot,
  // depend on every byte.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 32);
}

NameEntry* NameTable::find_name(std::string_view text) const {
  if (slots_.empty()) return nullptr;
  std::uint64_t h = hash_of(text);
  std::size_t mask = slots_.size() - 1;
  // Several entries can carry one name only through set_entry_name; the
  // index holds the first of them in list order.
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    NameEntry* e = slots_[i];
    if (e == nullptr) return nullptr;
    if (e->hash == h && e->name == text) return e;
  }
}

NameEntry* NameTable::intern(std::string_view text) {
  if (NameEntry* e = find_name(text)) return e;
  return set_entry_name(append_name_entry(), text);
}

NameEntry* NameTable::append_name_entry() {
  NameEntry& e = entries_.emplace_back();
  e.prev = tail_;
  if (tail_ != nullptr) {
    tail_->next = &e;
  } else {
    head_ = &e;
  }
  tail_ = &e;
  return &e;
}

NameEntry* NameTable::set_entry_name(NameEntry* entry, std::string_view text) {
  if (!entry->name.empty()) clear_entry_name(entry);
  entry->name.assign(text);
  entry->hash = hash_of(text);
  index(entry);
  return entry;
}

void NameTable::clear_entry_name(NameEntry* entry) {
  entry->name.clear();
  entry->hash = 0;
  // Rare: entries are named once when they are made. Rebuilding keeps the
  // index exact without tombstones.
  rebuild_index(slots_.size());
}

void NameTable::free_names() {
  entries_.clear();
  slots_.clear();
  indexed_ = 0;
  head_ = tail_ = nullptr;
}

void NameTable::index(NameEntry* entry) {
  if ((indexed_ + 1) * 2 > slots_.size()) {
    rebuild_index(slots_.empty() ? 64 : slots_.size() * 2);
    return;  // the rebuild has indexed `entry` with the rest
  }
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = entry->hash & mask;; i = (i + 1) & mask) {
    NameEntry* e = slots_[i];
    if (e == nullptr) {
      slots_[i] = entry;
      ++indexed_;
      return;
    }
    if (e->hash == entry->hash && e->name == entry->name) {
      // Two entries with one name: the index must hold the earlier in list
      // order, which a rebuild finds.
      rebuild_index(slots_.size());
      return;
    }
  }
}

void NameTable::rebuild_index(std::size_t slots) {
  slots_.assign(slots < 64 ? 64 : slots, nullptr);
  indexed_ = 0;
  std::size_t mask = slots_.size() - 1;
  // In list order, so that of equal names the first entry is found.
  for (NameEntry* e = head_; e != nullptr; e = e->next) {
    if (e->name.empty()) continue;
    for (std::size_t i = e->hash & mask;; i = (i + 1) & mask) {
      NameEntry* s = slots_[i];
      if (s == nullptr) {
        slots_[i] = e;
        ++indexed_;
        break;
      }
      if (s->hash == e->hash && s->name == e->name) break;
    }
  }
}

}  // namespace zelk
