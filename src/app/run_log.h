// The run log ketra.log: the start and end stamps of every run.
#pragma once

namespace ketra {

// Appends "===" and "Start " + date + " " + time to ketra.log, creating it when missing.
void write_start_stamp();
// Appends "End " + date + " " + time to ketra.log.
void write_end_stamp();

}  // namespace ketra
