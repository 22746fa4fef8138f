// The exclusive lock on a working directory that keeps a second run out of it.
#pragma once

#include "platform/system_file_posix.h"

namespace ketra {

// How taking the lock ended.
enum class LockResult { kTaken, kBusy, kUnavailable };

// Takes an exclusive lock (flock) on the current directory without waiting, held by `holder`
// until it is closed. kBusy when another open of the directory holds it; kUnavailable when the
// directory cannot be opened or the file system has no locks (the holder then stays empty).
LockResult system_lock_current_directory(FileDescriptor& holder);

}  // namespace ketra
