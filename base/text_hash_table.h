// TextHashTable: an open-addressing table keyed by text (PJW hash, linear
// probing, fixed growth and shrink rules) that is walked in slot order.
//
// The walk order shows in the output (which packet group is processed first,
// which area a full message window writes out), so the rules are exact: a
// table made for n has 2n slots; it grows to n = count when the count exceeds
// n*140/100 and shrinks to n = count when a removal leaves fewer than
// n*60/100; removal re-seats the run of keys that follows the freed slot.
//
// The hash is public, so a remote system can choose names that all share one
// home slot, and every lookup and every re-seating then walks one cluster
// that grows with each name: quadratic time. The table counts the slots its
// lookups and removals step over; real tables step over a few per operation.
// Once the steps pass a bound that only chosen names reach (kStepsPerOperation
// per operation beyond kStepAllowance), the table gives up the rules above
// for its remaining life: it keeps its keys in the slot order they have at
// that moment, adds new keys after them in order of arrival, leaves removed
// keys' slots empty (no re-seating) and finds keys through an index under a
// hash with a secret key. Every operation then costs about the same whatever
// the names. floodedCount() counts such switches in the process, so that the
// run can say so.
//
// References returned by findOrInsert and find stay valid only until the next
// findOrInsert or remove. A caller that keeps its own record of where keys
// stand (the message window's index of its longest area) learns of every
// move: a rebuild raises rebuildCount, and remove reports the keys it
// re-seats.
#ifndef VANDRY_BASE_TEXT_HASH_TABLE_H_
#define VANDRY_BASE_TEXT_HASH_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/keyed_hash.h"

// PJW hash over the key's bytes, each taken as a signed 8-bit value.
inline uint32_t pjwHash(std::string_view key) {
  uint32_t h = 0;
  for (char c : key) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h = h ^ (g >> 24) ^ g;
  }
  return h;
}

// The value type of a table that is only a set of keys.
struct NoValue {};

// How many tables of the process have switched to the layout that resists
// chosen names (see TextHashTable).
inline uint64_t& floodedTableSwitches() {
  static uint64_t switches = 0;
  return switches;
}
inline uint64_t floodedCount() { return floodedTableSwitches(); }

template <typename V>
class TextHashTable {
 public:
  // Slot steps allowed per operation on average, and in all beyond that,
  // before the table takes the layout that resists chosen names. Names from
  // real feeds step over a few slots per operation.
  static constexpr uint64_t kStepsPerOperation = 32;
  static constexpr uint64_t kStepAllowance = uint64_t{1} << 20;

  explicit TextHashTable(size_t n = 5) : n_(n), slots_(2 * n) {}

  // The key's value, inserted empty when the key is absent.
  V& findOrInsert(std::string_view key) { return slots_[findOrInsertSlot(key)]->value; }

  // The same, giving the key's slot.
  size_t findOrInsertSlot(std::string_view key) {
    beginOperation();
    if (flooded_) return arrivalFindOrInsert(key);
    const uint32_t hash = pjwHash(key);
    size_t i = lookup(key, hash);
    if (slots_[i]) return i;
    slots_[i].emplace(Entry{std::string(key), hash, V{}});
    ++count_;
    if (count_ > n_ * 140 / 100) {
      rebuild(count_);
      i = lookup(key, hash);
    }
    return i;
  }

  // The key and the value in a used slot.
  const std::string& keyAt(size_t slot) const { return slots_[slot]->key; }
  V& valueAt(size_t slot) { return slots_[slot]->value; }

  V* find(std::string_view key) {
    beginOperation();
    if (flooded_) {
      const size_t cell = indexCell(key, KeyedHash{}(key));
      return index_[cell] == 0 ? nullptr : &slots_[index_[cell] - 1]->value;
    }
    size_t i = lookup(key);
    return slots_[i] ? &slots_[i]->value : nullptr;
  }
  bool contains(std::string_view key) { return find(key) != nullptr; }

  void remove(std::string_view key) {
    remove(key, [](size_t, size_t) {});
  }

  // The same, calling moved(from, to) for each key that is re-seated.
  template <typename F>
  void remove(std::string_view key, F&& moved) {
    beginOperation();
    if (flooded_) {
      size_t cell = indexCell(key, KeyedHash{}(key));
      if (index_[cell] == 0) return;
      slots_[index_[cell] - 1].reset();
      --count_;
      // Backward-shift deletion: the entries after the emptied cell up to
      // the next empty one move back when the cell lies on their path.
      const size_t mask = index_.size() - 1;
      for (size_t j = (cell + 1) & mask; index_[j] != 0; j = (j + 1) & mask) {
        const size_t home = slots_[index_[j] - 1]->keyed & mask;
        if (((j - home) & mask) >= ((j - cell) & mask)) {
          index_[cell] = index_[j];
          cell = j;
        }
      }
      index_[cell] = 0;
      return;
    }
    size_t i = lookup(key);
    if (!slots_[i]) return;
    slots_[i].reset();
    --count_;
    // The keys after the freed slot up to the next empty one may have been
    // pushed past it; each moves to the first empty slot on its probe path
    // that comes before the slot it stands in. Every slot on a key's probe
    // path before its own is used (a key is placed at the first empty slot
    // from its home, and this re-seating keeps it so), so the one empty slot
    // such a path can meet is the one left by the last key moved (at first
    // the freed slot): a key moves when that slot lies between its home and
    // itself. That makes a removal cost the length of the run, not its
    // square; keys with similar names (areas numbered in order) hash close
    // together and make long runs.
    const size_t size = slots_.size();
    size_t empty = i;
    size_t run = 0;
    for (size_t j = (i + 1) % size; run < size && slots_[j]; j = (j + 1) % size, ++run) {
      const size_t home = slots_[j]->hash % size;
      if ((empty + size - home) % size < (j + size - home) % size) {
        slots_[empty] = std::move(slots_[j]);
        slots_[j].reset();
        moved(j, empty);
        empty = j;
      }
    }
    steps_ += run;
    if (count_ < n_ * 60 / 100) rebuild(count_);
  }

  size_t count() const { return count_; }
  size_t slotCount() const { return slots_.size(); }
  // How often the table was rebuilt (every key may then stand elsewhere);
  // the switch to the layout that resists chosen names counts as one.
  uint64_t rebuildCount() const { return rebuilds_; }
  // Whether the table has switched to that layout.
  bool flooded() const { return flooded_; }

  // Calls f(key, value) for every used slot from the first to the last.
  template <typename F>
  void forEach(F&& f) {
    for (auto& slot : slots_)
      if (slot) f(static_cast<const std::string&>(slot->key), slot->value);
  }
  // The same with each used slot's index first: f(slot, key, value).
  template <typename F>
  void forEachSlot(F&& f) {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i]) f(i, static_cast<const std::string&>(slots_[i]->key), slots_[i]->value);
  }
  template <typename F>
  void forEach(F&& f) const {
    for (const auto& slot : slots_)
      if (slot) f(slot->key, slot->value);
  }

  // The keys in slot order.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    forEach([&out](const std::string& k, const V&) { out.push_back(k); });
    return out;
  }

 private:
  struct Entry {
    std::string key;
    // The key's hash, kept so that probing compares texts only when the
    // hashes agree and re-seating and growth never hash a key again: names
    // that differ in their last digits make long runs of slots.
    uint32_t hash;
    V value;
    // The key's secret hash, once the table has switched layout.
    uint64_t keyed = 0;
  };

  // The slot holding key, or the empty slot where it would go.
  size_t lookup(std::string_view key) { return lookup(key, pjwHash(key)); }
  size_t lookup(std::string_view key, uint32_t hash) {
    if (count_ >= slots_.size()) rebuild(slots_.empty() ? 1 : slots_.size());
    const size_t size = slots_.size();
    size_t i = hash % size;
    const size_t home = i;
    while (slots_[i] && (slots_[i]->hash != hash || slots_[i]->key != key)) i = (i + 1) % size;
    steps_ += (i + size - home) % size;
    return i;
  }

  // Makes the table anew for n. The keys are all different, so each goes to
  // the first empty slot from its home, as a lookup would put it; a
  // union-find over the slots (each used slot pointing at the one after it)
  // finds that slot without walking the cluster, so that a rebuild costs the
  // same whatever the names.
  void rebuild(size_t n) {
    std::vector<std::optional<Entry>> old = std::move(slots_);
    n_ = n;
    ++rebuilds_;
    slots_.clear();
    slots_.resize(2 * n);
    count_ = 0;
    const size_t size = slots_.size();
    std::vector<size_t> next(size + 1);
    for (size_t i = 0; i <= size; ++i) next[i] = i;
    auto firstFree = [&next](size_t i) {
      size_t root = i;
      while (next[root] != root) root = next[root];
      while (next[i] != root) i = std::exchange(next[i], root);
      return root;
    };
    for (auto& slot : old) {
      if (!slot) continue;
      size_t i = firstFree(slot->hash % size);
      if (i == size) i = firstFree(0);  // wraps; a free slot is left, as count < size
      next[i] = i + 1;
      slots_[i] = std::move(slot);
      ++count_;
    }
  }

  // Counts the operation; switches the layout when the steps so far are
  // beyond what real names cost.
  void beginOperation() {
    ++operations_;
    if (!flooded_ && steps_ > kStepsPerOperation * operations_ + kStepAllowance) switchToArrivalOrder();
  }

  // The layout that resists chosen names: the keys in their present slot
  // order, packed, then room for as many again.
  void switchToArrivalOrder() {
    flooded_ = true;
    ++floodedTableSwitches();
    repack();
  }

  // Packs the keys to the front in their slot order, with room after them,
  // and indexes them anew. Every key may then stand elsewhere. The index has
  // at least twice as many cells as there are slots, so that it is never
  // more than half full.
  void repack() {
    std::vector<std::optional<Entry>> old = std::move(slots_);
    slots_.clear();
    slots_.resize(2 * count_ + 10);
    size_t cells = 1;
    while (cells < 2 * slots_.size()) cells *= 2;
    index_.assign(cells, 0);
    end_ = 0;
    for (auto& slot : old) {
      if (!slot) continue;
      if (!slot->keyed) slot->keyed = KeyedHash{}(slot->key);
      slots_[end_] = std::move(slot);
      index_[indexCell(slots_[end_]->key, slots_[end_]->keyed)] = end_ + 1;
      ++end_;
    }
    ++rebuilds_;
  }

  // The index cell that holds key's slot (plus one), or the empty cell
  // where it would go.
  size_t indexCell(std::string_view key, uint64_t keyed) const {
    const size_t mask = index_.size() - 1;
    size_t cell = keyed & mask;
    while (index_[cell] != 0) {
      const Entry& entry = *slots_[index_[cell] - 1];
      if (entry.keyed == keyed && entry.key == key) break;
      cell = (cell + 1) & mask;
    }
    return cell;
  }

  size_t arrivalFindOrInsert(std::string_view key) {
    const uint64_t keyed = KeyedHash{}(key);
    size_t cell = indexCell(key, keyed);
    if (index_[cell] != 0) return index_[cell] - 1;
    if (end_ == slots_.size()) {
      repack();
      cell = indexCell(key, keyed);
    }
    const size_t i = end_++;
    slots_[i].emplace(Entry{std::string(key), pjwHash(key), V{}, keyed});
    index_[cell] = i + 1;
    ++count_;
    return i;
  }

  size_t n_;
  std::vector<std::optional<Entry>> slots_;
  size_t count_ = 0;
  uint64_t rebuilds_ = 0;
  // Slot steps beyond the home slots, and operations, for the bound above.
  uint64_t steps_ = 0;
  uint64_t operations_ = 0;
  bool flooded_ = false;
  // Once flooded: each key's slot plus one (0 for an empty cell), in cells
  // chosen by the secret hash with linear probing; and the first slot not
  // used since the last repacking (new keys go there).
  std::vector<size_t> index_;
  size_t end_ = 0;
};

#endif  // VANDRY_BASE_TEXT_HASH_TABLE_H_
