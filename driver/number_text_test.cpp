/*
 * Checks readNumber against a table. The setting holds 77 before each call, so cases without
 * digits show it left alone.
 */
#include "driver/number_text.h"

#include <gtest/gtest.h>

TEST(NumberTextTest, ReadsByTheNumberRule) {
  struct Case {
    const char* text;
    bool found;
    uint32_t value;  // the result when the setting held 77 before
  } cases[] = {
      {"500", true, 500},
      {"12x", true, 12},
      {"010", true, 10},
      {" \t\n 42", true, 42},
      {"+8000", true, 8000},
      {"-1", true, 4294967295u},
      {"-0", true, 0},
      {"4294967295", true, 4294967295u},
      {"4294967296", true, 0},
      {"4294967297", true, 1},
      {"99999999999999999999", true, 1661992959u},  // low 32 bits
      {"", false, 77},
      {"abc", false, 77},
      {"-", false, 77},
      {"+-5", false, 77},
      {"- 5", false, 77},
      {"x12", false, 77},
  };
  for (const Case& c : cases) {
    uint32_t setting = 77;
    EXPECT_EQ(readNumber(c.text, setting), c.found) << c.text;
    EXPECT_EQ(setting, c.value) << c.text;
  }
}
