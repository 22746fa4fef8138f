// Commands and the environment.
#include "support/command.h"

#include <time.h>

#include <cstdio>

#include "platform/ascii_case.h"
#include "support/error.h"
#include "support/keyboard_watch.h"

namespace ketra {
namespace {

// Keeps the program's arguments as one raw text, hands commands to the interpreter, and formats
// clock readings. The raw tail is process-wide state: set_program_arguments fills it, and
// command_tail applies the tail rule afresh at each call, so before the first set it gives an
// empty text. Date and time each take their own clock reading through local_now.
std::string g_raw_tail;

}  // namespace

void run_command(const Command& command, Here where) {
  // Checked before the keyboard watch is suspended, so a rejected command leaves the watch
  // running.
  if (command.text.size() > static_cast<std::size_t>(kMaxCommandLength)) {
    raise_error(kErrIllegalCall, where);
  }
  // The terminal belongs to the command while it runs: Ctrl+C then cuts the command short.
  keyboard_watch_suspend();
  interpret_command(command);
  keyboard_watch_resume();
}

void set_program_arguments(const std::vector<std::string>& arguments) {
  g_raw_tail.clear();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) g_raw_tail += ' ';
    g_raw_tail += arguments[i];
  }
}

Text command_tail() { return command_tail_of(g_raw_tail); }

Text command_tail_of(std::string_view raw) {
  const auto first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return Text();
  raw.remove_prefix(first);
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end at it.
  if (const auto stop = raw.find_first_of(std::string_view("\r\0", 2));
      stop != std::string_view::npos) {
    raw = raw.substr(0, stop);
  }
  Text tail(raw);
  for (char& c : tail) c = ascii_upper(c);
  return tail;
}

Text date_text_of(int year, int month, int day) {
  // Three ints of up to 11 characters, two separators and the NUL need 36 bytes, so even
  // out-of-range values fit.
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
        ++hours;
      }
    }
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hours, minutes, seconds);
  return buffer;
}

namespace {

tm local_now(long* hundredths) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Whole hundredths, 0 to 99, cut off: 499,999,999 ns gives 49, which time_text_of does not round
  // up.
  if (hundredths != nullptr) *hundredths = now.tv_nsec / 10'000'000;
  return local;
}

}  // namespace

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
