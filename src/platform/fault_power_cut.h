// The seam's side of power cuts: what the disk holds of each file the layer changes, and the cut
// that puts the files back to it. The layer's side is in fault_seam.h.
#pragma once

#include <string_view>

namespace ketra {

// Starts tracking, when a kPowerCut fault is armed; files met from now on are followed.
void power_cut_start_tracking();
// Stops tracking and forgets every file, for clear_faults.
void power_cut_stop_tracking();

// Descriptor `fd` was opened on `path` (just now, by the call in hand), or is closed.
void power_cut_opened(int fd, std::string_view path);
void power_cut_closed(int fd);

// A call that can change a file begins or ends; a cut waits for the calls begun. A thread inside
// such a call may begin another (a directory scan reads while it has the directory open).
void power_cut_begin_call();
void power_cut_end_call();
// Whether power cuts are tracked: only then need a call be held.
bool power_cut_tracking();

// The power fails now: every followed file is put back as the disk holds it, then the process is
// killed.
[[noreturn]] void power_cut_now();

}  // namespace ketra
