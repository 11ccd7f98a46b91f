#include "base/display_name.h"

#include <gtest/gtest.h>

TEST(DisplayNameTest, EscapesControlBytesDeleteAndBackslashOnly) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"/var/spool/ftn/inb/0000abcd.pkt", "/var/spool/ftn/inb/0000abcd.pkt"},
      {"", ""},
      {"a\nb.pkt", "a\\x0ab.pkt"},
      {"\x1b[2J.pkt", "\\x1b[2J.pkt"},
      {"dir\\x.pkt", "dir\\x5cx.pkt"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      // Bytes from 0x80 up are left as they are: names in other character
      // sets print as they did.
      {"\x80\xff\xc3\xa9", "\x80\xff\xc3\xa9"},
      {"\r\t", "\\x0d\\x09"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayName(c.name), c.shown) << c.shown;
}
