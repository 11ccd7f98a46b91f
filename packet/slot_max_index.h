// SlotMaxIndex: a number for each slot of a table, and the first slot that
// holds the greatest number, found in time that grows with the logarithm of
// the slot count instead of a walk over every slot.
//
// The message window keeps one over the slots of its area table (each used
// slot holding its list's length plus one), so that a full window finds its
// longest area without walking the table, which keeps an empty entry for
// every area it wrote out.
#ifndef VANDRY_PACKET_SLOT_MAX_INDEX_H_
#define VANDRY_PACKET_SLOT_MAX_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

class SlotMaxIndex {
 public:
  // slots slots, each holding 0.
  void assign(size_t slots);

  void set(size_t slot, uint32_t value);
  uint32_t get(size_t slot) const { return tree_[leaves_ + slot]; }

  // The first slot holding the greatest number (slot 0 when all hold 0).
  size_t firstMax() const;

 private:
  // A complete binary tree in one array: node i has children 2i and 2i+1,
  // the leaves start at leaves_ (a power of two), every inner node holds the
  // greater of its children.
  size_t leaves_ = 1;
  std::vector<uint32_t> tree_ = std::vector<uint32_t>(2);
};

#endif  // VANDRY_PACKET_SLOT_MAX_INDEX_H_
