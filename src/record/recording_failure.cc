// Keeping the recording's one failure.
#include "record/recording_failure.h"

#include <new>
#include <utility>

#include "support/errors/error.h"

namespace ketra {
namespace {

// The failure `failed` at `where`, as raise_error throws it.
std::exception_ptr failure_of(const CallFailure& failed, Here where) {
  try {
    raise_error(failed, where);
  } catch (...) {
    // Throwing and catching at once turns the failure into a pointer that another thread can
    // rethrow later.
    return std::current_exception();
  }
}

}  // namespace

void RecordingFailure::hold(std::exception_ptr failure, std::uint64_t step, Met met) {
  const MutexLock lock(&mutex_);
  // The first failure to arrive wins, not the lowest step: with step 7 kept, one from step 5 is
  // dropped and step 6 still runs.
  if (failure_) return;
  failure_ = std::move(failure);
  step_ = step;
  met_ = met;
  // The number the end of the run would report for it.
  try {
    // Rethrown only to learn its type, so `failure` must not be null; the last handler lets
    // nothing escape before held_ is set.
    std::rethrow_exception(failure_);
  } catch (const Failure& kept) {
    failed_ = {kept.number, kept.cause};
  } catch (const std::bad_alloc&) {
    failed_ = {kErrOutOfStringSpace};
  } catch (...) {
    failed_ = {kErrInternal};
  }
  // Set after the other fields and never cleared: readers that see false return without the lock.
  held_.store(true, std::memory_order_release);
}

void RecordingFailure::hold(const CallFailure& failed, Here where, std::uint64_t step, Met met) {
  hold(failure_of(failed, where), step, met);
}

bool RecordingFailure::stops(std::uint64_t step) const {
  if (!held()) return false;
  const MutexLock lock(&mutex_);
  // Strictly less: a failure at step 5 stops 6 but not 5 or 4, and one at step 0 stops every step
  // from 1.
  return step_ < step;
}

CallFailure RecordingFailure::journal_sync_failure() const {
  if (!held()) return {};
  const MutexLock lock(&mutex_);
  return met_ == Met::kJournalSync ? failed_ : CallFailure{};
}

ErrorNumber RecordingFailure::number() const {
  if (!held()) return kErrNone;
  const MutexLock lock(&mutex_);
  return failed_.number;
}

void RecordingFailure::check() const {
  if (!held()) return;
  std::exception_ptr failure;
  {
    const MutexLock lock(&mutex_);
    failure = failure_;
  }
  std::rethrow_exception(failure);
}

}  // namespace ketra
