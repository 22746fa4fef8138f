// Files that must reach the disk: one opening that creates a missing file and says so, since a
// new file's directory entry has to reach the disk as well before anything written to it
// counts; the sync of such an entry, the syncs of files and directories by name, and the cut of
// a file back to a length that must hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_file_posix.h"
#include "support/errors/error.h"
#include "support/text/text.h"

namespace ketra {

// How create_durable_file makes a file that is missing. Neither kind opens a symbolic link under
// the name, nor makes a file at what it names: the opening fails with ELOOP.
enum class NewFile {
  // Permissions 0666 less the umask; an existing file is opened as it is. For the files the run
  // appends to.
  kShared,
  // The owner's alone (0600), made open for writing only. For the journal.
  kWorkFile,
};

// Opens `path` for `access`, creating it as `kind` says when it is missing, in the same opening.
// `created` says whether it did: the directory entry, which directory_of(path) holds, must then
// reach the disk before the file's bytes count. The descriptor, or -1 with errno set (ENOTDIR
// when a directory of the path is missing), `created` then saying whether the creating failed.
int create_durable_file(const std::string& path, FileAccess access, NewFile kind, bool& created);

// The directory that holds the entry of `path`: "." for a name without one.
std::string directory_of(const std::string& path);
// Puts the directory entry of the file `path`, which an opening has just made, on disk: its
// directory (directory_of) synced. 0, or the errno of the failure.
int sync_new_entry(const std::string& path);

// Puts the files or directories `names` on disk, one that is gone no more; safe from any thread.
// No failure, or the failure of the first that failed (57 where the system's error has no
// meaning of its own).
CallFailure sync_named_files(const std::vector<std::string>& names);

// Whether cut_to_length puts a cut on disk before it returns.
enum class CutSync { kLeft, kSynced };
// Cuts the file `path` (as the system is given it) to its first `length` bytes when it is
// longer, never through a symbolic link; with kSynced a cut is on disk when it returns. A file
// no longer than that is left as it is. False, with errno set and nothing touched, when there is
// no file of the program's own under the name: ENOENT (none) or ELOOP (a symbolic link). Raises
// error 75 (or the system error's own number) when it cannot be opened otherwise, 57 (or the
// system error's own number) when it cannot be measured, cut, synced or closed.
bool cut_to_length(const std::string& path, std::int64_t length, CutSync sync,
                   Here where = Here::current());

}  // namespace ketra
