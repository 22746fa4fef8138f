// Guarded bytes held and written behind the run.
#include "record/writes_behind.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/system_error_posix.h"
#include "support/errors/error.h"
#include "support/files/line_reader.h"

namespace ketra {

WritesBehind::WritesBehind(Journal& journal) : journal_(journal) {}

CallFailure WritesBehind::take(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                               std::size_t count, std::int64_t journal_bytes, Here where) {
  FileDescriptor file(system_duplicate(fd, path));
  if (!file.valid()) return call_failure(path, kErrDeviceIo);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || held_.size() < kMaxHeld; });
  // Behind a failure nothing is written: the bytes are dropped at once, as the rollback cuts
  // what the archives not recorded wrote, and the failure is raised at the next check.
  if (failed_) return {};
  std::unique_ptr<char[]> spare;
  if (!spare_.empty()) {
    spare = std::move(spare_.back());
    spare_.pop_back();
  } else {
    spare = std::make_unique_for_overwrite<char[]>(kChannelBufferSize);
  }
  held_bytes_[path] += static_cast<std::int64_t>(count);
  held_.push_back({std::move(file), path, std::move(buffer), count, journal_bytes, where});
  buffer = std::move(spare);
  ++taken_;
  return {};
}

std::int64_t WritesBehind::length(int fd, const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::int64_t size = system_size(fd);
  if (size < 0) return size;
  const auto held = held_bytes_.find(path);
  return held == held_bytes_.end() ? size : size + held->second;
}

bool WritesBehind::holds(const std::string& path) {
  const std::lock_guard lock(mutex_);
  return held_bytes_.contains(path);
}

void WritesBehind::write_oldest() {
  std::unique_lock lock(mutex_);
  if (failed_ || held_.empty()) return;
  Held& held = held_.front();
  const std::int64_t journal_bytes = held.journal_bytes;
  const Here where = held.where;
  lock.unlock();
  // Only this worker takes from the front; the program's thread adds at the back.
  CallFailure failed = journal_.make_durable_through(journal_bytes);
  lock.lock();
  if (!failed &&
      !system_write(held.file.get(), std::string_view(held.buffer.get(), held.count))) {
    failed = call_failure(held.path, kErrDeviceIo);
  }
  if (failed) {
    failed_ = true;
    changed_.notify_all();
    lock.unlock();
    raise_error(failed, where);
  }
  const auto bytes = held_bytes_.find(held.path);
  if ((bytes->second -= static_cast<std::int64_t>(held.count)) == 0) held_bytes_.erase(bytes);
  spare_.push_back(std::move(held.buffer));
  FileDescriptor file = std::move(held.file);
  held_.pop_front();
  ++written_;
  changed_.notify_all();
  lock.unlock();
  // The recorder's sync of the file then finds its pages on their way; outside the lock, which
  // the program's thread asks for a file's length.
  system_start_writeback(file.get());
}

bool WritesBehind::written_through(std::uint64_t takes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || written_ >= takes; });
  return written_ >= takes;
}

}  // namespace ketra
