/*
 * Checks the date and text helpers through tables of inputs and expected results, with most weight
 * on inputs that are nearly right: unpadded dates, cut UTF-8 sequences, amounts on a rounding
 * edge. The date tests that depend on local time set a zone before they call anything, and the one
 * that fixes the clock releases it before it ends. The text tests need no set-up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "portable.h"
#include "store/dates.h"
#include "text/text.h"

namespace domus {
namespace {

using testing::kChinaTime;
using testing::ScopedZone;

// White space around the date is allowed, the ideographic space included, but the rest must be a
// zero-padded date that exists. "+024-02-09" has the right length and still fails, since a sign is
// not a digit. 2000 is a leap year because 400 divides it; 1900 is not.
TEST(Dates, ParseDateIsStrict) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-02-29", true},  {" 2024-02-29 ", true}, {"\u30002024-02-29\t", true}, {"2023-02-29", false},
      {"2024-2-9", false},   {"2024/02/09", false},  {"2024-02-09x", false},       {"", false},
      {"2024-13-01", false}, {"2024-04-31", false},  {"2024-00-10", false},        {"+024-02-09", false},
      {"2000-02-29", true},  {"1900-02-29", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dates::ParseDate(c.text).has_value(), c.ok) << c.text;
}

TEST(Dates, ParseDateGivesLocalMidnight) {
  // The zone has to be set before parsing, because midnight is taken in local time: the same text
  // gives another number of seconds elsewhere.
  ScopedZone zone(kChinaTime);
  auto t = dates::ParseDate("2024-03-05");
  ASSERT_TRUE(t);
  const std::tm tm = os::localTime(*t);
  EXPECT_EQ(tm.tm_hour, 0);
  EXPECT_EQ(tm.tm_mday, 5);
  EXPECT_EQ(*t, 1709568000);  // 2024-03-04 16:00:00 UTC
}

// Blank text is valid here although ParseDate gives nothing for it, so a caller that needs a date
// must check for blank itself.
TEST(Dates, ValidDate) {
  EXPECT_TRUE(dates::ValidDate(""));
  EXPECT_TRUE(dates::ValidDate("   "));
  EXPECT_TRUE(dates::ValidDate("2024-01-31"));
  EXPECT_FALSE(dates::ValidDate("abc"));
  EXPECT_FALSE(dates::ValidDate("2024-01-32"));
}

// Calendar days in every zone: a 23-hour day across the spring change still counts as one.
TEST(Dates, DaysBetweenCountsCalendarDays) {
  // A date that cannot be parsed gives 0 on either side, the same answer as two equal dates. In
  // New York 2024-03-10 lasts 23 hours and 2024-11-03 lasts 25, so whole 86400-second days would
  // count the first as 0.
  struct Case {
    const char* from;
    const char* to;
    int64_t days;
  } cases[] = {
      {"2024-03-01", "2024-03-05", 4},   {"2024-03-05", "2024-03-01", -4}, {"2024-13-01", "2024-03-01", 0},
      {"2024-03-01", "2024-13-01", 0},   {"2024-03-01", "2024-03-01", 0},  {"2023-12-30", "2024-01-02", 3},
      {"2024-03-09", "2024-03-10", 1},   {"2024-03-10", "2024-03-11", 1},  {"2024-03-11", "2024-03-10", -1},
      {"2024-11-02", "2024-11-03", 1},   {"2024-11-03", "2024-11-04", 1},  {"2024-01-01", "2025-01-01", 366},
      {" 2024-03-01", "2024-03-02 ", 1},
  };
  // With and without summer time, east and west of Greenwich (the C runtime of Windows knows no
  // half-hour summer time, nor zone names).
#ifdef _WIN32
  const char* zones[] = {"EST5EDT", kChinaTime, "UTC0", "LHST-10:30LHDT"};
#else
  const char* zones[] = {"America/New_York", kChinaTime, "UTC", "Australia/Lord_Howe"};
#endif
  for (const char* zone : zones) {
    ScopedZone z(zone);
    for (const auto& c : cases)
      EXPECT_EQ(dates::DaysBetween(c.from, c.to), c.days) << zone << " " << c.from << " → " << c.to;
  }
}

// The result is the 5th of the month. A full date is cut to its month first, and a month without
// zero padding gives an empty text rather than a guess.
TEST(Dates, DefaultDueDate) {
  EXPECT_EQ(dates::DefaultDueDate("2024-03"), "2024-03-05");
  EXPECT_EQ(dates::DefaultDueDate("2024-03-18"), "2024-03-05");
  EXPECT_EQ(dates::DefaultDueDate(" 2024-03 "), "2024-03-05");
  EXPECT_EQ(dates::DefaultDueDate("2024-3"), "");
  EXPECT_EQ(dates::DefaultDueDate(""), "");
}

TEST(Dates, ClockTextsAreZeroPaddedLocalTime) {
  ScopedZone zone(kChinaTime);
  dates::SetClockForTesting(1709600703);  // 2024-03-05 09:05:03 in Shanghai
  EXPECT_EQ(dates::Now(), "2024-03-05 09:05:03");
  EXPECT_EQ(dates::Today(), "2024-03-05");
  EXPECT_EQ(dates::CurrentMonth(), "2024-03");
  dates::SetClockForTesting(std::nullopt);
  EXPECT_EQ(dates::Now().size(), 19u);
  // Now and Today read the running clock separately, so only the year is compared; a midnight
  // between the two calls does no harm except at New Year.
  EXPECT_EQ(dates::Now().substr(0, 4), dates::Today().substr(0, 4));
}

// The cut sequence is the first two bytes of the ideographic space (E3 80 80): trimming must match
// whole characters, not leading bytes.
TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  张三  ", "张三"},
      {"\u3000张三\u3000", "张三"},
      {"\t\n\v\f\r x \u0085\u00a0\u1680", "x"},
      {"\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200ax\u2028\u2029\u202f\u205f", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
      {"\ufeffx", "\ufeffx"},
      {"张 三", "张 三"},
      {"   ", ""},
      {"", ""},
      {"\xe3\x80", "\xe3\x80"},  // a cut sequence is kept, not misread
      {"a\xff ", "a\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Trim(c.in), c.out) << c.in;
}

// The length limit of 2 to 20 counts code points, not bytes: twenty Chinese characters take 60
// bytes and pass, and two four-byte characters are long enough. Full-width letters and punctuation
// are refused.
TEST(Text, UsernameRule) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"张三_01", true},
      {"𠀀𠀁", true},
      {"ab", true},
      {std::string(20, 'a'), true},
      {"张 三", false},
      {"a", false},
      {std::string(21, 'a'), false},
      {"ab-c", false},
      {"ａｂ", false},
      {"、、", false},
      {"a\nb", false},
      {"ab\n", false},
      {"。。", false},
      {"", false},
      {"\xff\xfe", false},
      {"二十个汉字二十个汉字二十个汉字二十个汉字", true},
      {"二十一个汉字二十个汉字二十个汉字二十个汉字", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::IsValidUsername(c.name), c.ok) << c.name;
  // Names are trimmed before the rule, so a trailing line end passes as the name without it.
  EXPECT_TRUE(text::IsValidUsername(text::TrimView("ab\n")));
}

TEST(Text, CodePoints) {
  EXPECT_EQ(text::CodePointCount("张三abc"), 5u);
  EXPECT_EQ(text::CodePointCount("𠀀"), 1u);
  // Bytes that are not valid UTF-8 count one each.
  EXPECT_EQ(text::CodePointCount("\xff\xfe"), 2u);
}

TEST(Text, InvalidUtf8IsReplaced) {
  // Some literals are split before "b" because a hex escape takes in every hex digit that follows,
  // and b is one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"张三abc", "张三abc"},
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xe5\xbc", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a cut-off sequence, byte by byte
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ValidUtf8(c.in), c.out) << c.in;
}

TEST(Text, MoneyRounding) {
  struct Case {
    double in, out, signedOut;
  } cases[] = {
      {0, 0, 0},           {1.005, 1.0, 1.0},    {12.345, 12.35, 12.35}, {1234567.891, 1234567.89, 1234567.89},
      {0.004, 0, 0},       {0.005, 0.01, 0.01},  {-12.5, 0, -12.5},      {-0.01, 0, -0.01},
      {-200.5, 0, -200.5}, {-12.345, 0, -12.35}, {-0.004, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(text::RoundMoney(c.in), c.out) << c.in;
    EXPECT_DOUBLE_EQ(text::RoundMoneySigned(c.in), c.signedOut) << c.in;
    // Negative zero compares equal to zero, so the check above would let it through; -0.004 is the
    // case that could produce it.
    EXPECT_FALSE(std::signbit(text::RoundMoneySigned(c.in)) && c.signedOut == 0) << c.in << " gives -0";
  }
}

// -5 is the telling case: -5 / 100 is 0 in whole numbers, so the sign cannot be taken from the
// whole part.
TEST(Text, GroupedCents) {
  struct Case {
    int64_t cents;
    const char* text;
  } cases[] = {{0, "0.00"},       {5, "0.05"},           {150000, "1,500.00"},
               {99999, "999.99"}, {100000, "1,000.00"},  {123456789, "1,234,567.89"},
               {-5, "-0.05"},     {-123456, "-1,234.56"}};
  for (const auto& c : cases) EXPECT_EQ(text::GroupedCents(c.cents), c.text) << c.cents;
}

}  // namespace
}  // namespace domus
