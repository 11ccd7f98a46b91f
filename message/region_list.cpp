/*
 * Builds a region's report line by appending its first and last byte offsets, in hexadecimal, and
 * its decimal length to its text.
 */
#include "message/region_list.h"

#include <cinttypes>
#include <cstdio>

std::string regionLine(const Region& region) {
  const uint64_t start = static_cast<uint64_t>(region.offset);
  // The last byte, not one past it: offset $84 with length 5 ends at $88.
  const uint64_t end = start + static_cast<uint64_t>(region.length) - 1;
  char range[80];
  std::snprintf(range, sizeof range, "; offset $%" PRIx64 " to $%" PRIx64 " (%" PRId64 " bytes)",
                start, end, region.length);
  return region.text + range;
}
