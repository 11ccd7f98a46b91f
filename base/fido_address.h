// FidoAddress: zone, net, node and point of a FidoNet system, and the one text
// form in which the system writes it ("1:2/3.0"; the point is always shown).
#ifndef VANDRY_BASE_FIDO_ADDRESS_H_
#define VANDRY_BASE_FIDO_ADDRESS_H_

#include <cstdint>
#include <string>

struct FidoAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;

  // zone:net/node.point in unsigned decimal; at most 23 characters.
  std::string toText() const;
};

#endif  // VANDRY_BASE_FIDO_ADDRESS_H_
