// The names of a translation: one NameEntry per distinct identifier, kept in
// the order of first appearance, with a hash index beside the list so that
// finding a name costs the same however many names there are.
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
  // Empty only while the entry is being made. Its storage holds at least 16
  // bytes (capacity() >= 15), so that short names can be copied 16 bytes at
  // a time.
  std::string name;
  NameEntry* next = nullptr;
  NameEntry* prev = nullptr;
};

class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The entry for `text`, made and appended if the name is new. Equal names
  // share one entry for the whole translation; `a` and `A` are two names.
  // The entry stays valid until free_names.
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

  // The first entry whose name equals `text` byte for byte, or nullptr.
  NameEntry* find_name(std::string_view text) const;

  // A new entry with no name, linked after the tail.
  NameEntry* append_name_entry();

  // Gives `entry` a copy of `text` as its name, replacing any it had.
  NameEntry* set_entry_name(NameEntry* entry, std::string_view text);

  // Removes the name of `entry`, which keeps its place in the list.
  void clear_entry_name(NameEntry* entry);

  // Releases every entry; the table is then empty.
  void free_names();

  NameEntry* head() const { return head_; }
  NameEntry* tail() const { return tail_; }
  std::size_t size() const { return entries_.size(); }

 private:
  void index(NameEntry* entry, std::uint64_t hash);
  // Puts `entry` into the index under `hash`; false, with nothing changed,
  // when an entry with the same name is there already.
  bool insert(NameEntry* entry, std::uint64_t hash);
  void rebuild_index(std::size_t slots);

  std::deque<NameEntry> entries_;  // a deque never moves what it holds
  NameEntry* head_ = nullptr;
  NameEntry* tail_ = nullptr;
  // Open addressing over a power-of-two number of slots, at most half full.
  // A named entry is in the index under its name; entries without a name
  // are not in it.
  struct Slot {
    std::uint64_t hash = 0;
    NameEntry* entry = nullptr;
  };
  // A quarter of a core's second-level cache, here and on most machines.
  static constexpr std::size_t kCachedIndexBytes = std::size_t{1} << 18;
  std::vector<Slot> slots_;
  std::size_t indexed_ = 0;
};

}  // namespace zelk

#endif  // ZELK_SCANNER_NAME_TABLE_H_
