// The date and time texts of the run log and the error report.
#include "support/runtime/clock.h"

#include <gtest/gtest.h>

namespace ketra {
namespace {

TEST(TimeText, HundredthsRoundAndCarryWithoutWrapping) {
  struct Case {
    int hours, minutes, seconds, hundredths;
    const char* want;
  } cases[] = {
      {10, 15, 30, 49, "10:15:30"}, {10, 15, 30, 50, "10:15:31"}, {10, 15, 59, 60, "10:16:00"},
      {10, 59, 59, 99, "11:00:00"}, {23, 59, 59, 49, "23:59:59"}, {23, 59, 59, 50, "24:00:00"},
      {0, 0, 0, 0, "00:00:00"},     {9, 5, 7, 0, "09:05:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_text_of(c.hours, c.minutes, c.seconds, c.hundredths), c.want) << c.want;
  }
}

TEST(DateText, MonthDayYear) {
  EXPECT_EQ(date_text_of(2006, 6, 1), "06-01-2006");
  EXPECT_EQ(date_text_of(1999, 12, 31), "12-31-1999");
}

}  // namespace
}  // namespace ketra
