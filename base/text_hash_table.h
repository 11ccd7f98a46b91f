// TextHashTable: an open-addressing table keyed by text (PJW hash, linear
// probing, fixed growth and shrink rules) that is walked in slot order.
//
// The walk order shows in the output (which packet group is processed first,
// which area a full message window writes out), so the rules are exact: a
// table made for n has 2n slots; it grows to n = count when the count exceeds
// n*140/100 and shrinks to n = count when a removal leaves fewer than
// n*60/100; removal re-seats the run of keys that follows the freed slot.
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

template <typename V>
class TextHashTable {
 public:
  explicit TextHashTable(size_t n = 5) : n_(n), slots_(2 * n) {}

  // The key's value, inserted empty when the key is absent.
  V& findOrInsert(std::string_view key) { return slots_[findOrInsertSlot(key)]->value; }

  // The same, giving the key's slot.
  size_t findOrInsertSlot(std::string_view key) {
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
    for (size_t j = (i + 1) % size, run = 0; run < size && slots_[j]; j = (j + 1) % size, ++run) {
      const size_t home = slots_[j]->hash % size;
      if ((empty + size - home) % size < (j + size - home) % size) {
        slots_[empty] = std::move(slots_[j]);
        slots_[j].reset();
        moved(j, empty);
        empty = j;
      }
    }
    if (count_ < n_ * 60 / 100) rebuild(count_);
  }

  size_t count() const { return count_; }
  size_t slotCount() const { return slots_.size(); }
  // How often the table was rebuilt (every key may then stand elsewhere).
  uint64_t rebuildCount() const { return rebuilds_; }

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
  };

  // The slot holding key, or the empty slot where it would go.
  size_t lookup(std::string_view key) { return lookup(key, pjwHash(key)); }
  size_t lookup(std::string_view key, uint32_t hash) {
    if (count_ >= slots_.size()) rebuild(slots_.empty() ? 1 : slots_.size());
    const size_t size = slots_.size();
    size_t i = hash % size;
    while (slots_[i] && (slots_[i]->hash != hash || slots_[i]->key != key)) i = (i + 1) % size;
    return i;
  }

  void rebuild(size_t n) {
    std::vector<std::optional<Entry>> old = std::move(slots_);
    n_ = n;
    ++rebuilds_;
    slots_.clear();
    slots_.resize(2 * n);
    count_ = 0;
    for (auto& slot : old) {
      if (!slot) continue;
      size_t i = lookup(slot->key, slot->hash);
      slots_[i] = std::move(slot);
      ++count_;
    }
  }

  size_t n_;
  std::vector<std::optional<Entry>> slots_;
  size_t count_ = 0;
  uint64_t rebuilds_ = 0;
};

#endif  // VANDRY_BASE_TEXT_HASH_TABLE_H_
