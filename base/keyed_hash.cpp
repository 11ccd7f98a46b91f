/*
 * SipHash-2-4 over a string view, and KeyedHash, which hashes under a 128-bit key made on its
 * first call and kept for the rest of the process, so that hashes agree within a run and differ
 * between runs.
 */
#include "base/keyed_hash.h"

#include <chrono>
#include <exception>
#include <random>

namespace {

// b must lie in 1..63, since a shift by 64 is undefined; the rounds use only 13, 16, 17, 21 and
// 32.
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // The word is mixed into v3 before two rounds and into v0 after them.
  void absorb(uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

uint64_t littleEndian(const unsigned char* p, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(p[i]) << (8 * i);
  return m;
}

struct ProcessKey {
  uint64_t k0, k1;
  ProcessKey() {
    try {
      std::random_device device;
      // Each draw gives an unsigned int, so two draws are combined into each 64-bit key word.
      auto word = [&device] { return (static_cast<uint64_t>(device()) << 32) ^ device(); };
      k0 = word();
      k1 = word();
    } catch (const std::exception&) {
      // No source of randomness (a bare chroot): the clock and where the
      // process was loaded still differ from run to run.
      k0 = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k1 = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<uintptr_t>(this);
    }
  }
};

}  // namespace

uint64_t sipHash24(uint64_t k0, uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull,
             k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t whole = data.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.absorb(littleEndian(p + i, 8));
  // The last word holds the 0 to 7 leftover bytes and, in its top byte, the length modulo 256. A
  // 15-byte input absorbs bytes 0–7, then bytes 8–14 with 15 in the top byte. An empty input
  // absorbs the single word 0.
  s.absorb(littleEndian(p + whole, data.size() - whole) | (static_cast<uint64_t>(data.size()) << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

size_t KeyedHash::operator()(std::string_view data) const {
  // A function-local static, made at the first hash and shared by every later call and thread.
  static const ProcessKey key;
  return static_cast<size_t>(sipHash24(key.k0, key.k1, data));
}
