#include "base/keyed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyedHashTest, SipHashGivesThePublishedValues) {
  // Key 00 01 .. 0f; messages 00 01 .. of the given lengths.
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  std::string message;
  for (char c = 0; c < 15; ++c) message += c;
  EXPECT_EQ(sipHash24(k0, k1, ""), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(sipHash24(k0, k1, message.substr(0, 1)), 0x74f839c593dc67fdull);
  EXPECT_EQ(sipHash24(k0, k1, message), 0xa129ca6149be45e5ull);
}

TEST(KeyedHashTest, NamesThatCollideInThePublicHashSpreadHere) {
  // "Aa" and "BQ" add the same to the PJW hash wherever they stand.
  KeyedHash hash;
  EXPECT_EQ(hash("AREA.Aa"), hash("AREA.Aa"));
  EXPECT_NE(hash("AREA.Aa"), hash("AREA.BQ"));
}

}  // namespace
