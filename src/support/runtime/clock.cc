// The date and the time of day.
#include "support/runtime/clock.h"

#include <time.h>

#include <cstdio>

namespace ketra {
namespace {

// One clock reading supplies both the calendar fields and the hundredths, so the two always belong
// to the same second.
tm local_now(long* hundredths) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Cuts off rather than rounds, giving 0 to 99: 499,999,999 ns gives 49, so time_text_of does not
  // round up.
  if (hundredths != nullptr) *hundredths = now.tv_nsec / 10'000'000;
  return local;
}

}  // namespace

Text date_text_of(int year, int month, int day) {
  // Widths are minimums; even three full-length 32-bit ints fit.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", month, day, year);
  return buffer;
}

Text time_text_of(int hours, int minutes, int seconds, int hundredths) {
  if (hundredths >= 50) {
    if (++seconds == 60) {
      seconds = 0;
      if (++minutes == 60) {
        minutes = 0;
        // Left at 24, since date_text does not round and still gives the day that is ending.
        ++hours;
      }
    }
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hours, minutes, seconds);
  return buffer;
}

Text date_text() {
  const tm local = local_now(nullptr);
  return date_text_of(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

Text time_text() {
  long hundredths = 0;
  const tm local = local_now(&hundredths);
  return time_text_of(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(hundredths));
}

}  // namespace ketra
