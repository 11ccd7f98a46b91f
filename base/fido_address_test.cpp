/*
 * Checks toText with zeros, zero and non-zero points, values above 32767 printed unsigned, and the
 * 23-character longest form.
 */
#include "base/fido_address.h"

#include <gtest/gtest.h>

TEST(FidoAddressTest, TextForm) {
  struct Case {
    FidoAddress address;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, "0:0/0.0"},
      {{1, 2, 3, 0}, "1:2/3.0"},
      {{1, 2, 3, 7}, "1:2/3.7"},
      {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
      {{2, 32768, 40000, 1}, "2:32768/40000.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.address.toText(), c.text);
  EXPECT_EQ(FidoAddress({65535, 65535, 65535, 65535}).toText().size(), 23u);
}
