// Running commands through the built-in interpreter, and the facts taken from the environment:
// the command-line tail, the date and the time.
#pragma once

#include <string_view>
#include <vector>

#include "platform/command_interpreter.h"
#include "support/text.h"

namespace ketra {

inline constexpr int kMaxCommandLength = 124;

// Runs `command` and waits for it; its success is not reported. A command line of more than
// 124 characters: error 5.
void run_command(const Command& command, Here where = Here::current());

// Records the program's arguments, which on this system stand for the command-line tail.
void set_program_arguments(const std::vector<std::string>& arguments);
// The tail: the arguments joined by single blanks, leading blanks dropped, ending before the
// first CR or NUL, a to z made upper case; trailing blanks stay.
Text command_tail();
// The tail rule applied to a raw tail text.
Text command_tail_of(std::string_view raw);

// Today's date as MM-DD-YYYY.
Text date_text();
// The time of day as HH:MM:SS, hundredths of 50 or more rounding the seconds up, carrying into
// the minutes and hours without wrapping (23:59:59.50 gives 24:00:00).
Text time_text();
// The date and time texts for given clock readings.
Text date_text_of(int year, int month, int day);
Text time_text_of(int hours, int minutes, int seconds, int hundredths);

}  // namespace ketra
