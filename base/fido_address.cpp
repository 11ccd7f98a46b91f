/*
 * Writes an address as zone:net/node.point; the longest form, 23 characters, fits the 24-byte
 * buffer.
 */
#include "base/fido_address.h"

#include <cstdio>

std::string FidoAddress::toText() const {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", unsigned{zone}, unsigned{net},
                        unsigned{node}, unsigned{point});
  return std::string(buf, static_cast<size_t>(n));
}
