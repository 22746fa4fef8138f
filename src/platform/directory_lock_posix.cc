// The working-directory lock on POSIX: flock on a descriptor of the directory itself.
#include "platform/directory_lock_posix.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace ketra {

LockResult system_lock_current_directory(FileDescriptor& holder) {
  holder = FileDescriptor(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!holder.valid()) return LockResult::kUnavailable;
  int result;
  do {
    result = flock(holder.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return LockResult::kTaken;
  const bool busy = errno == EWOULDBLOCK;
  holder.close();
  return busy ? LockResult::kBusy : LockResult::kUnavailable;
}

}  // namespace ketra
