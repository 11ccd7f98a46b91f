/*
 * Escapes a name for display: printable ASCII other than backslash is copied as it is, a byte from
 * 0x80 up keeps its whole sequence when printableSequenceLength accepts one there, and every other
 * byte becomes a backslash, x and two hex digits.
 */
#include "base/display_name.h"

#include <cstdint>

size_t printableSequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  size_t length;
  uint32_t code;
  uint32_t least;
  // The lead byte fixes the length, its payload bits and the least value that form may encode,
  // which also rejects overlong forms and, for two bytes, the C1 controls; e.g. C3 A9 gives
  // (3<<6)|0x29 = 0xE9, kept, while C2 85 gives 0x85, below 0xA0, so 0.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f, least = 0xa0;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3f);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

std::string displayName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += name[i++];
      continue;
    }
    if (byte >= 0x80) {
      if (size_t length = printableSequenceLength(name.substr(i))) {
        shown.append(name.substr(i, length));
        i += length;
        continue;
      }
    }
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
    ++i;
  }
  return shown;
}
