// The names of a translation: one NameEntry per distinct identifier, with a
// hash index beside them so that finding a name costs the same however many
// names there are.
#ifndef ZELK_SCANNER_NAME_TABLE_H_
#define ZELK_SCANNER_NAME_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

struct NameEntry {
  explicit NameEntry(std::string_view text);

  // Copies the name to `to` and returns the end of the copy. It may write up
  // to 16 bytes whatever the name's length, so `to` must have room for
  // max(name.size(), 16) bytes; the bytes past the name are for the next
  // write to overwrite.
  //
  // Output pieces are small and of many sizes, and a general copy spends a
  // mispredicted branch or two on choosing its method for each; a name of up
  // to 16 bytes, the common case, is copied as 16 bytes at once instead
  // (BM_Translate_200Names in bench/translate_bench.cc). That reads past a
  // short name, which is safe because the name's storage always holds at
  // least 16 bytes: the constructor reserves them, and the name never
  // changes afterwards.
  char* copy_name(char* to) const {
    if (name.size() <= 16) [[likely]] {
      std::memcpy(to, name.data(), 16);
    } else {
      std::memcpy(to, name.data(), name.size());
    }
    return to + name.size();
  }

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

  // Hints that names of these hashes are about to be looked up, so that the
  // memory their lookups wait on is fetched for all of them at once; it
  // changes nothing else. Only worth its cost when lookups_miss_cache():
  // with a million names it brings the time per byte from 2.5 to about 1.7
  // times that of 200 names (bench/run.sh, growth part; BM_Scan_100kNames
  // and BM_Translate_100kNames in bench/translate_bench.cc).
  void prefetch(std::span<const std::uint64_t> hashes) const {
    // Two rounds: the index slots are asked for together and come in side
    // by side; then each slot names the entry to ask for.
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t h : hashes) __builtin_prefetch(&slots_[h & mask]);
    for (std::uint64_t h : hashes) {
      if (const NameEntry* e = slots_[h & mask].entry) __builtin_prefetch(e);
    }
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
