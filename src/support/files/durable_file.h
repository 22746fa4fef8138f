// Files that must reach the disk: one opening that creates a missing file and says so, since a
// new file's directory entry has to reach the disk as well before anything written to it
// counts, and the syncs of files and directories by name.
#pragma once

#include <string>
#include <vector>

#include "platform/system_file_posix.h"
#include "support/errors/error.h"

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

// Puts the files or directories `names` on disk, one that is gone no more; safe from any thread.
// No failure, or the failure of the first that failed (57 where the system's error has no
// meaning of its own).
CallFailure sync_named_files(const std::vector<std::string>& names);

}  // namespace ketra
