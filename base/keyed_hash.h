// KeyedHash: SipHash-2-4 under a key drawn at random once per process, for
// tables whose keys come from remote systems and whose layout is never
// shown. Nobody outside can tell which keys will collide, so nobody can make
// a table slow by choosing its keys.
#ifndef VANDRY_BASE_KEYED_HASH_H_
#define VANDRY_BASE_KEYED_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// SipHash-2-4 of data under the 128-bit key (k0, k1).
uint64_t sipHash24(uint64_t k0, uint64_t k1, std::string_view data);

// The hash under the process's random key.
// Transparent, so that a table of strings is searched with a string_view.
struct KeyedHash {
  using is_transparent = void;
  size_t operator()(std::string_view data) const;
};

#endif  // VANDRY_BASE_KEYED_HASH_H_
