// The date and the time of day, as the run log and the error report write them.
#pragma once

#include "support/text/text.h"

namespace ketra {

// Today's date as MM-DD-YYYY.
Text date_text();
// The time of day as HH:MM:SS, hundredths of 50 or more rounding the seconds up, carrying into
// the minutes and hours without wrapping (23:59:59.50 gives 24:00:00).
Text time_text();
// The date and time texts for given clock readings.
Text date_text_of(int year, int month, int day);
Text time_text_of(int hours, int minutes, int seconds, int hundredths);

}  // namespace ketra
