// The date and the time of day.
#include "support/runtime/clock.h"

#include <time.h>

#include <cstdio>

namespace ketra {
namespace {

struct ClockReading {
  time_t seconds = 0;
  long hundredths = 0;
};

ClockReading read_clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, now.tv_nsec / 10'000'000};
}

tm local_time(time_t seconds) {
  tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// The text of the latest reading, with what it was made of: readings within one second give
// the same text, so that texts asked for many times a second (a record per malformed line) are
// made once a second.
struct CachedText {
  bool made = false;
  time_t seconds = 0;
  bool rounded_up = false;
  Text text;
};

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
  thread_local CachedText cache;
  const ClockReading now = read_clock();
  if (!cache.made || cache.seconds != now.seconds) {
    const tm local = local_time(now.seconds);
    cache.text = date_text_of(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    cache.seconds = now.seconds;
    cache.made = true;
  }
  return cache.text;
}

Text time_text() {
  thread_local CachedText cache;
  const ClockReading now = read_clock();
  const bool rounded_up = now.hundredths >= 50;
  if (!cache.made || cache.seconds != now.seconds || cache.rounded_up != rounded_up) {
    const tm local = local_time(now.seconds);
    cache.text = time_text_of(local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<int>(now.hundredths));
    cache.seconds = now.seconds;
    cache.rounded_up = rounded_up;
    cache.made = true;
  }
  return cache.text;
}

}  // namespace ketra
