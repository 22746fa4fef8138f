// The one failure of the recording: the first failure that a step of the recorder met (a sync
// of the journal among them), which every later step and every check of the run reads, as the
// steps are numbered in the order they were handed over.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "platform/thread_annotations.h"
#include "support/errors/error.h"
#include "support/text/text.h"

namespace ketra {

// Safe from any thread. Its lock is taken last, under the recorder's or the journal's.
class RecordingFailure {
 public:
  // What a step was doing when it failed.
  enum class Met { kElsewhere, kJournalSync };
  // Keeps `failure`, met by the step numbered `step`, unless a failure is kept already.
  void hold(std::exception_ptr failure, std::uint64_t step, Met met = Met::kElsewhere)
      EXCLUDES(mutex_);
  // The same for the Failure of `failed` at `where`, as raise_error throws it.
  void hold(const CallFailure& failed, Here where, std::uint64_t step, Met met = Met::kElsewhere)
      EXCLUDES(mutex_);
  // Whether a failure is kept.
  bool held() const { return held_.load(std::memory_order_acquire); }
  // The failure kept when it is a sync of the journal that failed: a sync after it may report
  // none for the notes it missed, so none is made. No failure otherwise.
  CallFailure journal_sync_failure() const EXCLUDES(mutex_);
  // Whether a failure is kept that a step handed over before the step numbered `step` met: that
  // step does nothing then. Steps before the failing one go on.
  bool stops(std::uint64_t step) const EXCLUDES(mutex_);
  // The error number of the failure kept, as the end of the run reports it; kErrNone when none.
  ErrorNumber number() const EXCLUDES(mutex_);
  // Rethrows the failure kept; nothing when none is.
  void check() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  std::uint64_t step_ GUARDED_BY(mutex_) = 0;
  CallFailure failed_ GUARDED_BY(mutex_);  // the number and cause of failure_
  Met met_ GUARDED_BY(mutex_) = Met::kElsewhere;
  std::atomic<bool> held_{false};
};

}  // namespace ketra
