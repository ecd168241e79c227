#include "scanner/name_table.h"

#include <cstring>

namespace zelk {

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Compares n bytes. Names are short, and a library call costs more than
// the comparison: up to 16 bytes are compared as two loads from each side,
// overlapping where n is not a multiple of the load size, all within the n
// bytes (BM_Scan_200Names).
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return ((load64(a) ^ load64(b)) | (load64(a + n - 8) ^ load64(b + n - 8))) == 0;
  }
  if (n >= 4) return ((load32(a) ^ load32(b)) | (load32(a + n - 4) ^ load32(b + n - 4))) == 0;
  if (n == 0) return true;
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

}  // namespace

std::uint64_t NameTable::hash_of(std::string_view text) {
  // Eight bytes at a time, each word mixed in by a multiplication; names
  // are short, so this is a handful of steps (BM_Scan_200Names). The final mix makes the low
  // bits, which pick the slot, depend on every byte.
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t tail;
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8) {
      h = (h ^ load64(p)) * 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 31;
    }
    tail = load64(p + n - 8);  // the last eight bytes, overlapping if need be
  } else if (n >= 4) {
    tail = load32(p) << 32 | load32(p + n - 4);
  } else if (n > 0) {
    tail = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
           std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 | static_cast<unsigned char>(p[n - 1]);
  } else {
    tail = 0;
  }
  h = (h ^ tail) * 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 32);
}

NameEntry::NameEntry(std::string_view text)
    : name([text] {
        std::string s;
        s.reserve(15);  // at least 16 bytes of storage: see NameEntry
        s.assign(text);
        return s;
      }()) {}

NameEntry* NameTable::find(std::string_view text, std::uint64_t h) const {
  if (slots_.empty()) return nullptr;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    // The hash is kept in the slot, so that a probe past another name
    // does not have to visit that name's entry.
    if (slots_[i].entry == nullptr) return nullptr;
    if (slots_[i].hash != h) continue;
    NameEntry* e = slots_[i].entry;
    if (e->name.size() == text.size() && same_bytes(e->name.data(), text.data(), text.size())) return e;
  }
}

NameEntry* NameTable::intern(std::string_view text) {
  const std::uint64_t h = hash_of(text);
  if (NameEntry* e = find(text, h)) return e;
  NameEntry* e = &entries_.emplace_back(text);
  index(e, h);
  return e;
}

void NameTable::index(NameEntry* entry, std::uint64_t hash) {
  if (entries_.size() * 2 > slots_.size()) {
    rebuild_index(slots_.empty() ? 64 : slots_.size() * 2);
    return;  // the rebuild has indexed `entry` with the rest
  }
  insert(entry, hash);
}

void NameTable::insert(NameEntry* entry, std::uint64_t hash) {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].entry != nullptr) i = (i + 1) & mask;
  slots_[i] = {hash, entry};
}

void NameTable::rebuild_index(std::size_t slots) {
  slots_.assign(slots, Slot{});
  for (NameEntry& e : entries_) insert(&e, hash_of(e.name));
}

}  // namespace zelk
