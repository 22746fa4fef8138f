// The seam's side of power cuts: what the disk holds of each file the layer changes, and the cut
// that puts the files back to it. What a test sees of it is in fault_seam.h; the seam's call hook
// tells it what the layer's calls do, and only while power cuts are tracked does it keep any.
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

// The file `path` is about to be changed or removed by the call in hand: the first time the seam
// meets it, its bytes now (or that it is missing) are what the disk holds.
void fault_learn_file(std::string_view path);
// The call in hand has removed the name `path`.
void fault_removed(std::string_view path);
// The call in hand has given the file `from` the name `to`.
void fault_renamed(std::string_view from, std::string_view to);
// The call in hand has synced descriptor `fd`: a file's bytes, or a directory's names, are on
// disk now.
void fault_synced(int fd);

}  // namespace ketra
