// The run driver: the fixed sequence of one run, from the banner to the end of the program.
#pragma once

#include <string>
#include <vector>

#include "support/text.h"

namespace ketra {

inline constexpr std::string_view kVersionText = "1.0";
inline constexpr std::string_view kAttribution = "Ketra-Entwickler";
inline constexpr std::string_view kHomeAddress = "https://ketra.example.org/";

// The whole run, steps 1 to 17; ends through program_end, program_stop, fatal_error or a break.
void run_driver();

// The program: takes the arguments, runs the start-up checks and the run, and returns the exit
// status.
int ketra_main(const std::vector<std::string>& arguments);

}  // namespace ketra
