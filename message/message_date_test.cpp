/*
 * Tests the date functions against fixed tables, and tests the two pattern matchers against POSIX
 * basic regular expressions over 20000 random mutations of two dates. withDate puts a text into
 * the 20-byte date field of a fresh message, and timeOf reads its time back through messageTime.
 * Most time tests therefore compare two dates with each other rather than with absolute values.
 * Only the distance test checks exact seconds.
 */
#include "message/message_date.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cstring>
#include <random>

#include "message/message.h"

namespace {
Message withDate(const std::string& text) {
  Message m;
  // Zeroing first means a text shorter than the field leaves NULs after it. A 19-character date
  // thus keeps its terminating NUL in byte 19.
  std::memset(m.header.dateTime(), 0, MessageHeader::kDateSize);
  // Copies at most kDateSize bytes. A text of 20 or more characters fills the field with no NUL,
  // which the twenty-byte test relies on.
  std::memcpy(m.header.dateTime(), text.data(), std::min(text.size(), MessageHeader::kDateSize));
  return m;
}

uint32_t timeOf(const std::string& text) { return messageTime(withDate(text)); }

TEST(DatePatternTest, AcceptedForms) {
  // date is the expected result of matchesDatePattern and oneBlank that of
  // matchesOneBlankDatePattern. Because both match at the start, trailing text is accepted, and an
  // 18-character one-blank date satisfies both.
  const struct {
    const char* text;
    bool date;
    bool oneBlank;
  } cases[] = {
      {"01 Jan 80  00:00:00", true, false},
      {"01 Jan 80 00:00:00", true, true},
      {"31 Dec 99  23:59:59", true, false},
      {"39 Sep 00 29:59:59", true, true},  // the digits' ranges, not the calendar's
      {"01 Jan 80  00:00:00 and more", true, false},
      {"01 Jan 80 00:00:00X", true, true},
      {"01 Jan 80   00:00:00", false, false},
      {"1 Jan 80  00:00:00", false, false},
      {"01 JAN 80  00:00:00", false, false},
      {"01 jan 80 00:00:00", false, false},
      {"01 Jan 80  30:00:00", false, false},
      {"01 Jan 80 00:60:00", false, false},
      {"01 Jan 80  00:00:6x", false, false},
      {"41 Jan 80  00:00:00", false, false},
      {"01-Jan-80  00:00:00", false, false},
      {"01 Jan 80  00:00:0", false, false},
      {"01 Jan 80", false, false},
      {"", false, false},
  };
  // SCOPED_TRACE names the text in any failure, since one table row checks two functions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(matchesDatePattern(c.text), c.date);
    EXPECT_EQ(matchesOneBlankDatePattern(c.text), c.oneBlank);
  }
}

// standard holds the expected 19-character form, or nullptr when correctedDate must return
// nothing.
TEST(CorrectedDateTest, ReadableFormsAndTheirLimits) {
  const struct {
    const char* text;
    const char* standard;  // nullptr: not readable
  } cases[] = {
      {"01 Jan 80  00:00:00", "01 Jan 80  00:00:00"},
      {"1 Feb 80  00:00:00", "01 Feb 80  00:00:00"},
      {"05 Apr 2025 10:03:42", "05 Apr 25  10:03:42"},
      {"10 May 99 04:41", "10 May 99  04:41:00"},
      {"Tue 7 Oct 97  9:05", "07 Oct 97  09:05:00"},
      {"Sun  31   Dec  1999   23:59:59", "31 Dec 99  23:59:59"},
      {"1 Jan 00 0:00", "01 Jan 00  00:00:00"},
      {"32 Jan 80 00:00", nullptr},
      {"0 Jan 80 00:00", nullptr},
      {"07 Oct 97 24:00", nullptr},
      {"07 Oct 97 23:60", nullptr},
      {"07 Oct 97 23:59:60", nullptr},
      {"7 oct 97 09:05", nullptr},
      {"tue 7 Oct 97 09:05", nullptr},
      {"Tue7 Oct 97 09:05", nullptr},
      {"7 Oct 997 09:05", nullptr},
      {"7 Oct 97 09:5", nullptr},
      {"7 Oct 97 123:05", nullptr},
      {"007 Oct 97 09:05", nullptr},
      {"7 Oct 97 09:05:0", nullptr},
      {"7 Oct 97 09:05:", nullptr},
      {"7 Oct 97 09:05 ", nullptr},
      {" 7 Oct 97 09:05", nullptr},
      {"7 Oct 97", nullptr},
      {"7-Oct-97 09:05", nullptr},
      {"7 Oct 97 09.05", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::string> got = correctedDate(c.text);
    if (c.standard == nullptr) {
      // The streamed *got is only evaluated when the expectation fails, that is when got does hold
      // a value.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      // ASSERT ends this test before *got could be read from an empty optional.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.standard);
    }
  }
}

// The character tests must accept exactly what the regular expressions do,
// matched at the first character. In basic syntax the optional second blank
// needs "\?"; a bare "?" would be a literal question mark.
class RegexMatcher {
 public:
  // A cflags value of 0 selects basic syntax. A nonzero result fails the test and prints the
  // pattern that did not compile.
  explicit RegexMatcher(const char* pattern) {
    EXPECT_EQ(regcomp(&regex_, pattern, 0), 0) << pattern;
  }
  ~RegexMatcher() { regfree(&regex_); }
  // regexec returns the leftmost match anywhere in the text. Requiring rm_so == 0 keeps only
  // matches at the first character, as the functions under test do.
  bool matchesAtStart(const std::string& text) const {
    regmatch_t match;
    return regexec(&regex_, text.c_str(), 1, &match, 0) == 0 && match.rm_so == 0;
  }

 private:
  regex_t regex_;
};

TEST(DatePatternTest, SameAsTheRegularExpressions) {
  // In basic syntax, "  \\?" is one blank followed by an optional second blank, so both the 19-
  // and the 18-character forms match.
  const RegexMatcher date(
      "[0-3][0-9] \\(Jan\\|Feb\\|Mar\\|Apr\\|May\\|Jun\\|Jul\\|Aug\\|Sep\\|Oct\\|Nov\\|Dec\\) "
      "[0-9][0-9]  \\?[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  // Exactly one blank before the time.
  const RegexMatcher oneBlank(
      "[0-3][0-9] \\(Jan\\|Feb\\|Mar\\|Apr\\|May\\|Jun\\|Jul\\|Aug\\|Sep\\|Oct\\|Nov\\|Dec\\) "
      "[0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  // Mutations of both forms: characters replaced, dropped or doubled.
  const std::string seeds[] = {"29 Feb 96  23:59:59", "09 Oct 05 12:34:56"};
  // Digits, blank, colon and the letters of a few month names keep many mutations close to a date.
  // x and hyphen are characters no date pattern accepts.
  const std::string alphabet = "0123456789 :JanFebMayDecx-";
  // A fixed seed makes every run mutate the same texts, so a failure repeats.
  std::mt19937 random(12345);
  int accepted = 0;
  // Even i mutates the two-blank seed and odd i the one-blank seed.
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[i % 2];
    // Zero to two edits. A text with zero edits is its seed unchanged.
    for (int edits = static_cast<int>(random() % 3); edits > 0; --edits) {
      size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        // Doubling the character at the chosen position lengthens the text by one.
        default: text.insert(at, 1, text[at]); break;
      }
      // Erasing the only character would leave an empty text, and the next random() % text.size()
      // would divide by zero.
      if (text.empty()) text = "x";
    }
    SCOPED_TRACE(text);
    bool expected = date.matchesAtStart(text);
    // ASSERT stops at the first disagreement instead of reporting thousands of them.
    ASSERT_EQ(matchesDatePattern(text), expected);
    ASSERT_EQ(matchesOneBlankDatePattern(text), oneBlank.matchesAtStart(text));
    accepted += expected;
  }
  // Counts the texts the regular expression accepted, so the run shows both accepted and rejected
  // texts being compared.
  EXPECT_GT(accepted, 1000);  // the mutations reach both sides of the test
}

TEST(MessageTimeTest, EqualDates) {
  // Each pair must give the same time. Between them, the rows show that month names are read
  // without regard to case, that an unknown name counts as December, and that out-of-range days,
  // hours and seconds carry over. For example, 35 Jan is 4 Feb, and day 0 of March 1980 is 29 Feb.
  // Any separator is accepted, and a leading plus sign is read as part of the number.
  const struct {
    const char* a;
    const char* b;
  } cases[] = {
      {"01 Jan 80  00:00:00", "01 Jan 80 00:00:00"},
      {"01 JAN 80  00:00:00", "01 jan 80  00:00:00"},
      {"15 Xyz 80  00:00:00", "15 Dec 80  00:00:00"},
      {"00 Mar 80  00:00:00", "29 Feb 80  00:00:00"},
      {"35 Jan 93  00:00:00", "04 Feb 93  00:00:00"},
      {"31 Dec 93  24:00:00", "01 Jan 94  00:00:00"},
      {"01 Jan 94  00:00:60", "01 Jan 94  00:01:00"},
      {"01-Jan-80  12.34.56", "01 Jan 80  12:34:56"},
      {"+1 Jan 80  00:00:00", "01 Jan 80  00:00:00"},
      // Unreadable digits end the reading: that field and all after it are
      // 0, an unread month name is unknown.
      {"xx Jan 80  12:34:56", "00 Dec 00  00:00:00"},
      {"01 Jan 80  xx:34:56", "01 Jan 80  00:00:00"},
      {"01 Jan 80  12:", "01 Jan 80  12:00:00"},
      {"", "00 Dec 00  00:00:00"},
  };
  // Both texts go into the trace so a failing pair is visible.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " = " + c.b);
    EXPECT_EQ(timeOf(c.a), timeOf(c.b));
  }
}

// The differences are exact numbers of seconds, so no daylight shift enters even between January
// and July.
TEST(MessageTimeTest, DistancesIgnoreDaylightSaving) {
  // 1970 to 1979 hold 3652 days (two leap years, 1972 and 1976), and 3652 × 86400 = 315532800.
  EXPECT_EQ(timeOf("01 Jan 80  00:00:00") - timeOf("01 Jan 70  00:00:00"), 315532800u);
  // January to June 1980 add up to 31 + 29 + 31 + 30 + 31 + 30 = 182 days.
  EXPECT_EQ(timeOf("01 Jul 80  00:00:00") - timeOf("01 Jan 80  00:00:00"), 182u * 86400);
  // One day, one hour, two minutes and three seconds: 86400 + 3600 + 120 + 3 = 90123.
  EXPECT_EQ(timeOf("02 Jan 80  01:02:03") - timeOf("01 Jan 80  00:00:00"), 90123u);
}

TEST(MessageTimeTest, UnsignedOrderAndNegativeFields) {
  // 1900 to 1969 wrap around to values above every date of 1970 to 1999.
  EXPECT_LT(timeOf("31 Dec 99  23:59:59"), timeOf("01 Jan 01  00:00:00"));
  // 12:00 on 1 Jan 70 is a small positive count. 31 Dec 69 is negative before the wrap to 32 bits,
  // and so compares larger.
  EXPECT_LT(timeOf("01 Jan 70  12:00:00"), timeOf("31 Dec 69  00:00:00"));
  // A negative value in any of the five fields gives all ones, whichever field it is.
  for (const char* text : {"-1 Jan 80  00:00:00", "01 Jan -1  00:00:00", "01 Jan 80  -1:00:00",
                           "01 Jan 80  00:-1:00", "01 Jan 80  00:00:-1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(timeOf(text), 0xFFFFFFFFu);
  }
  // Huge fields saturate instead of overflowing.
  EXPECT_EQ(timeOf("01 Jan 80 9999999999"), timeOf("01 Jan 80 2147483647"));
}

// The date field is filled to its twentieth byte with no NUL, and strings starting with "junk"
// follow it. The result must equal the time of the same 20 characters with nothing after them, so
// reading ends at the field's end.
TEST(MessageTimeTest, ReadsOnlyTheTwentyByteField) {
  Message m = withDate("01 Jan 80  00:00:00");
  m.header.dateTime()[19] = '7';  // no NUL in the field
  m.strings = std::string("junk\0", 5);
  EXPECT_EQ(messageTime(m), timeOf("01 Jan 80  00:00:007"));
}
}  // namespace
