// Files whose names are gone, closed on a thread of their own. The data of a file goes back to
// the file system when its last descriptor closes: a work file of a large log takes as long to
// free (tmpfs pages, ext4 extents and their page cache) as to read, and each archive frees two.
// Held open across the removal and closed here, they are freed beside the work, not inside it.
#pragma once

#include <cstdint>

namespace ketra {

// Files at least this large are freed behind the work; smaller ones cost less than a hand-over.
inline constexpr std::int64_t kReleaseBehindBytes = std::int64_t{1} << 20;

// Closes `fd`, a descriptor of a file whose name is already removed, on the releasing thread; in
// the caller's when no thread can be had, or in a forked child.
void release_behind(int fd);

// Waits until every descriptor handed over is closed. True when one was still open: then the
// file system may have more room than it had a moment ago (a write that found the disk full is
// worth trying again).
bool wait_for_released_files();

}  // namespace ketra
