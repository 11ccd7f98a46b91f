#include "driver/word_split.h"

#include <gtest/gtest.h>

TEST(WordSplitTest, Words) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-w500 -s8000", {"-w500", "-s8000"}},
      {"\n\t a \t b \n", {"a", "b"}},
      // A line feed is skipped between words, but only a blank or tab ends one.
      {"a\nb c", {"a\nb", "c"}},
      {"a b\n", {"a", "b\n"}},
      {"-d\"my dir\" x", {"-dmy dir", "x"}},
      {"\"a b\"c d", {"a bc", "d"}},
      {"\"\" x", {"", "x"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {R"(a\b c\\d)", {R"(a\b)", R"(c\\d)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b c)", {R"(a\"b)", "c"}},
      {R"(a\\\\"b c")", {R"(a\\b c)"}},
      {R"(tail\)", {R"(tail\)"}},
      // The escaped quote leaves quoting on, so the last blank stays inside.
      {"\tunpack -x \"C:\\in bound\\\" ", {"unpack", "-x", "C:\\in bound\" "}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitWords(c.text), c.words) << c.text;
}
