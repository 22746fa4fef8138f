// The thread that records archives behind the run, and the recording of one archive.
#include "record/archive_commit.h"

#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/signals_posix.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/files/channel.h"
#include "support/runtime/error.h"
#include "record/journal.h"

namespace ketra {
namespace {

// An archive handed over: its ledger line and the files and directories to put on disk first.
struct Request {
  std::string ledger_line;
  std::vector<std::string> files;
  std::int64_t journal_bytes = 0;  // the journal up to the archive's entry
};

}  // namespace

struct ArchiveCommits::State {
  std::string ledger_name;
  FileDescriptor ledger;  // open for appending from the first record on

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Request> waiting;  // handed over, the first one in the thread's hands
  std::optional<Failure> failure;
  bool journal_sync_wanted = false;  // notes written that no sync has covered yet
  bool stopping = false;
  bool thread_refused = false;
  std::thread thread;

  // Puts the request's files, the journal and then its ledger line on disk. The failure, if any.
  std::optional<Failure> record_one(const Request& request);
  void run();
};

std::optional<Failure> ArchiveCommits::State::record_one(const Request& request) {
  const auto failed = [](int error, ErrorNumber otherwise,
                         Here where = Here::current()) -> std::optional<Failure> {
    return Failure{system_error_number(error, otherwise), where};
  };
  if (const int error = sync_named_files(request.files)) return failed(error, kErrDeviceIo);
  // The entry that lets a ledger line cut short be cut away.
  if (const int number = journal_make_durable_through(request.journal_bytes)) {
    return Failure{number, Here::current()};
  }
  if (!ledger.valid()) {
    const bool existed = system_is_non_directory(ledger_name);
    if (system_open_for_append(ledger_name, ledger) < 0) return failed(errno, kErrPathFileAccess);
    // A new ledger's directory entry goes to the disk before its first line counts.
    if (const int error = existed ? 0 : system_sync_path(".")) return failed(error, kErrDeviceIo);
  }
  if (!system_write(ledger.get(), request.ledger_line)) return failed(errno, kErrDeviceIo);
  if (!system_sync(ledger.get())) return failed(errno, kErrDeviceIo);
  journal_note_recorded();
  return std::nullopt;
}

void ArchiveCommits::State::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return !waiting.empty() || journal_sync_wanted || stopping; });
    // The journal's notes first: the program's thread may soon wait for them.
    if (journal_sync_wanted) {
      journal_sync_wanted = false;
      lock.unlock();
      journal_sync_ahead();
      lock.lock();
      continue;
    }
    if (waiting.empty()) return;
    std::optional<Failure> result;
    // After a failure nothing more is recorded: the archives behind it are put back.
    if (!failure) {
      lock.unlock();
      result = record_one(waiting.front());
      lock.lock();
    }
    waiting.pop_front();
    if (result && !failure) failure = result;
    changed.notify_all();
  }
}

ArchiveCommits::ArchiveCommits(std::string ledger_name) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.ledger_name = std::move(ledger_name);
  FaultPoint fault;
  state.thread_refused =
      fault.at_path(FaultOperation::kThread, state.ledger_name) != 0 ||
      !start_thread(state.thread, [&state] { state.run(); }, ThreadSignals::kNone);
  if (state.thread_refused) return;
  journal_set_sync_ahead([&state] {
    {
      const std::lock_guard lock(state.mutex);
      state.journal_sync_wanted = true;
    }
    state.changed.notify_all();
  });
}

ArchiveCommits::~ArchiveCommits() {
  if (!state_->thread.joinable()) return;
  journal_set_sync_ahead({});
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

void ArchiveCommits::record(std::string_view archive_name, Here where) {
  State& state = *state_;
  Request request;
  request.ledger_line.assign(archive_name).append("\r\n");
  take_written_files(request.files, where);
  request.journal_bytes = journal_hand_over(where);
  if (state.thread_refused) {
    if (const auto failure = state.record_one(request)) raise_error(failure->number, failure->where);
    return;
  }
  {
    const std::lock_guard lock(state.mutex);
    state.waiting.push_back(std::move(request));
  }
  state.changed.notify_all();
}

void ArchiveCommits::check() {
  const std::lock_guard lock(state_->mutex);
  if (state_->failure) raise_error(state_->failure->number, state_->failure->where);
}

void ArchiveCommits::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->waiting.empty(); });
  if (state_->failure) raise_error(state_->failure->number, state_->failure->where);
}

}  // namespace ketra
