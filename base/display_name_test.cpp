#include "base/display_name.h"

#include <gtest/gtest.h>

TEST(DisplayNameTest, EscapesControlsInvalidUtf8AndBackslashOnly) {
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
      {"\r\t", "\\x0d\\x09"},
      // C1 controls: raw CSI and NEL, and the same as UTF-8 (U+009B, U+0085,
      // U+0080), each byte escaped.
      {"\x9b""2J.pkt", "\\x9b2J.pkt"},
      {"a\x85z\x80\x9f", "a\\x85z\\x80\\x9f"},
      {"\xc2\x9b""2J\xc2\x85\xc2\x80", "\\xc2\\x9b2J\\xc2\\x85\\xc2\\x80"},
      // Valid UTF-8 from U+00A0 on prints as it is: no-break space, é,
      // Cyrillic, the euro sign, an emoji.
      {"\xc2\xa0\xc3\xa9\xd0\x96.pkt", "\xc2\xa0\xc3\xa9\xd0\x96.pkt"},
      {"\xe2\x82\xac\xf0\x9f\x93\xa6", "\xe2\x82\xac\xf0\x9f\x93\xa6"},
      // Not UTF-8: Latin-1 bytes, a cut sequence, overlong forms, a
      // surrogate, beyond U+10FFFF, stray continuation bytes.
      {"caf\xe9.pkt", "caf\\xe9.pkt"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xe2\x82x", "\\xe2\\x82x"},
      {"\xc0\xaf\xc1\x9b\xe0\x80\xaf", "\\xc0\\xaf\\xc1\\x9b\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80\xff\xfe", "\\xf4\\x90\\x80\\x80\\xff\\xfe"},
      {"\xa9\xc3\xa9", "\\xa9\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayName(c.name), c.shown) << c.shown;
}
