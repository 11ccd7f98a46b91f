/*
 * A max-tree over slot values: set climbs from leaf to root, and firstMax descends from root to
 * leaf.
 */
#include "packet/slot_max_index.h"

#include <algorithm>

void SlotMaxIndex::assign(size_t slots) {
  leaves_ = 1;
  while (leaves_ < slots) leaves_ *= 2;
  tree_.assign(2 * leaves_, 0);
}

void SlotMaxIndex::set(size_t slot, uint32_t value) {
  size_t i = leaves_ + slot;
  tree_[i] = value;
  for (i /= 2; i >= 1; i /= 2) {
    const uint32_t greater = std::max(tree_[2 * i], tree_[2 * i + 1]);
    // A node whose value is unchanged leaves every ancestor unchanged too.
    if (tree_[i] == greater) break;
    tree_[i] = greater;
  }
}

size_t SlotMaxIndex::firstMax() const {
  size_t i = 1;
  while (i < leaves_) i = tree_[2 * i] == tree_[i] ? 2 * i : 2 * i + 1;
  return i - leaves_;
}
