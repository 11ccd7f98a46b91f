// RegionList: what the repairing, garbage-skipping reader removed from or
// inserted into one packet, in the order it happened, with file offsets.
//
// Offsets, lengths and totals are 64-bit: a packet may be larger than 4 GiB,
// and a total that wrapped would let a packet that lost most of its bytes
// pass under the garbage limit and be deleted.
#ifndef VANDRY_MESSAGE_REGION_LIST_H_
#define VANDRY_MESSAGE_REGION_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

struct Region {
  enum Kind { kRemoved = 0, kInserted = 1 };
  std::string text;
  int64_t offset = 0;
  int64_t length = 0;
  Kind kind = kRemoved;

  friend bool operator==(const Region&, const Region&) = default;
};

using RegionList = std::vector<Region>;

// The bytes of the removed regions; inserted ones do not count.
inline uint64_t removedTotal(const RegionList& regions) {
  uint64_t total = 0;
  for (const Region& r : regions)
    if (r.kind == Region::kRemoved) total += static_cast<uint64_t>(r.length);
  return total;
}

// The report line of a region: its text, first and last byte in lower-case
// hexadecimal, and its length in decimal, as in
// "removed garbage; offset $84 to $88 (5 bytes)".
std::string regionLine(const Region& region);

#endif  // VANDRY_MESSAGE_REGION_LIST_H_
