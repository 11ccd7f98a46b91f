// RegionList: what the repairing, garbage-skipping reader removed from or
// inserted into one packet, in the order it happened, with file offsets.
#ifndef VANDRY_MESSAGE_REGION_LIST_H_
#define VANDRY_MESSAGE_REGION_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

struct Region {
  enum Kind { kRemoved = 0, kInserted = 1 };
  std::string text;
  int32_t offset = 0;
  int32_t length = 0;
  Kind kind = kRemoved;

  friend bool operator==(const Region&, const Region&) = default;
};

using RegionList = std::vector<Region>;

// The bytes of the removed regions; inserted ones do not count.
inline uint64_t removedTotal(const RegionList& regions) {
  uint64_t total = 0;
  for (const Region& r : regions)
    if (r.kind == Region::kRemoved) total += static_cast<uint32_t>(r.length);
  return total;
}

#endif  // VANDRY_MESSAGE_REGION_LIST_H_
