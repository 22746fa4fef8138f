// The lock on the working directory.
#include "support/files/directory_lock.h"

#include "platform/directory_lock_posix.h"

namespace ketra {

bool working_directory_busy(FileDescriptor& holder) {
  return system_lock_current_directory(holder) == LockResult::kBusy;
}

}  // namespace ketra
