// The run driver: the fixed sequence of one run, from the banner to the end of the program.
#pragma once

#include <string>
#include <vector>


namespace ketra {

// The whole run, from the banner to the end stamp; ends through program_end, program_stop, an error raised or a break.
void run_driver();

// The program: takes the arguments, runs the start-up checks and the run, and returns the exit
// status.
int ketra_main(const std::vector<std::string>& arguments);

}  // namespace ketra
