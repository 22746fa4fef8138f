// The lock on the working directory that keeps a second run out of it.
#pragma once

#include "platform/system_file_posix.h"

namespace ketra {

// Whether another run holds the current directory. When none does, the directory's lock is taken
// into `holder`, held until it is closed; where the directory cannot be opened or its file system
// has no locks, the run counts as alone and `holder` stays empty.
bool working_directory_busy(FileDescriptor& holder);

}  // namespace ketra
