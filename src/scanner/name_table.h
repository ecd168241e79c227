// The names of a translation: one NameEntry per distinct identifier, with a
// hash index beside them so that finding a name costs the same however many
// names there are.
#ifndef ZELK_SCANNER_NAME_TABLE_H_
#define ZELK_SCANNER_NAME_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

struct NameEntry {
  explicit NameEntry(std::string_view text);
  // Never changed once made. Its storage holds at least 16 bytes
  // (capacity() >= 15), so that short names can be copied 16 bytes at a
  // time.
  const std::string name;
};

class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The entry for `text`, made if the name is new. Equal names share one
  // entry for the whole translation; `a` and `A` are two names. The entry
  // stays valid as long as the table.
  NameEntry* intern(std::string_view text);

  // The hash a name is indexed under.
  static std::uint64_t hash_of(std::string_view text);

  // Whether the index is too large to stay in the caches, so that most
  // lookups wait on memory.
  bool lookups_miss_cache() const { return slots_.size() * sizeof(Slot) > kCachedIndexBytes; }

  // Hints that a name of this hash is about to be looked up: the first
  // starts fetching the index slot the lookup reads first, the second the
  // entry that slot names, once the slot is in. Neither changes anything.
  void prefetch_slot(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  void prefetch_entry(std::uint64_t hash) const {
    const Slot& s = slots_[hash & (slots_.size() - 1)];
    if (s.entry != nullptr) __builtin_prefetch(s.entry);
  }

  std::size_t size() const { return entries_.size(); }

 private:
  // The entry whose name equals `text` byte for byte, or nullptr; `hash`
  // is hash_of(text).
  NameEntry* find(std::string_view text, std::uint64_t hash) const;
  void index(NameEntry* entry, std::uint64_t hash);
  // Puts `entry`, whose name is not in the index, into it under `hash`.
  void insert(NameEntry* entry, std::uint64_t hash);
  void rebuild_index(std::size_t slots);

  std::deque<NameEntry> entries_;  // a deque never moves what it holds
  // Open addressing over a power-of-two number of slots, at most half full;
  // every entry is in it under its name.
  struct Slot {
    std::uint64_t hash = 0;
    NameEntry* entry = nullptr;
  };
  // A quarter of a core's second-level cache, here and on most machines.
  static constexpr std::size_t kCachedIndexBytes = std::size_t{1} << 18;
  std::vector<Slot> slots_;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_NAME_TABLE_H_
