// The armed faults, the names of descriptors, and the moment a fault fires.
#include "platform/fault_seam.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/fault_power_cut.h"

namespace ketra {
namespace {

struct SeamState {
  std::mutex lock;
  std::vector<Fault> faults;  // not yet fired, in the order armed
  std::unordered_map<int, std::string> descriptor_names;
};

// Never destroyed: a background writer may meet the seam while the process ends.
SeamState& seam() {
  static SeamState* const state = new SeamState;
  return *state;
}

// The last component of `path`: the name the faults are matched against.
std::string_view final_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return path.empty() ? std::string_view(".") : path;
  return slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// Whether a fault for `file` meets a call on `path`: by its final component, or by its last
// components when `file` names more than one.
bool names_file(std::string_view file, std::string_view path) {
  if (path.empty()) return false;
  if (file.find('/') == std::string_view::npos) return file == final_component(path);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.size() < file.size() || path.substr(path.size() - file.size()) != file) return false;
  return path.size() == file.size() || path[path.size() - file.size() - 1] == '/';
}

// The paths a call is known by: the one it names, or the one a descriptor was opened with; a
// rename has two.
struct CallNames {
  std::string_view first;
  std::string_view second;
};

bool matches(const Fault& fault, FaultOperation operation, const CallNames& names) {
  if (fault.operation != operation) return false;
  return fault.file == "*" || names_file(fault.file, names.first) ||
         names_file(fault.file, names.second);
}

// Counts the call for every fault it matches and takes out the first one that is due.
std::optional<Fault> take_due_fault(SeamState& state, FaultOperation operation,
                                    const CallNames& names) {
  std::optional<Fault> due;
  for (auto it = state.faults.begin(); it != state.faults.end();) {
    if (!matches(*it, operation, names)) {
      ++it;
    } else if (it->passes > 0) {
      --it->passes;
      ++it;
    } else if (!due) {
      due = std::move(*it);
      it = state.faults.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

}  // namespace

void arm_fault(const Fault& fault) {
  SeamState& state = seam();
  const std::lock_guard hold(state.lock);
  state.faults.push_back(fault);
  if (fault.action == FaultAction::kPowerCut) power_cut_start_tracking();
  g_faults_armed.store(true, std::memory_order_relaxed);
}

void clear_faults() {
  SeamState& state = seam();
  const std::lock_guard hold(state.lock);
  g_faults_armed.store(false, std::memory_order_relaxed);
  state.faults.clear();
  state.descriptor_names.clear();
  power_cut_stop_tracking();
}

std::size_t unfired_fault_count() {
  SeamState& state = seam();
  const std::lock_guard hold(state.lock);
  return state.faults.size();
}

void fault_name_descriptor(int fd, std::string_view path) {
  if (!faults_armed() || fd < 0) return;
  SeamState& state = seam();
  {
    const std::lock_guard hold(state.lock);
    state.descriptor_names[fd] = std::string(path);
  }
  power_cut_opened(fd, path);
}

void fault_forget_descriptor(int fd) {
  if (!faults_armed()) return;
  SeamState& state = seam();
  {
    const std::lock_guard hold(state.lock);
    state.descriptor_names.erase(fd);
  }
  power_cut_closed(fd);
}

void fault_kill_own_process() {
  kill(getpid(), SIGKILL);
  _exit(137);  // not reached: SIGKILL cannot be caught
}

int FaultPoint::check(FaultOperation operation, std::string_view path, std::string_view other_path,
                      int fd) {
  SeamState& state = seam();
  std::optional<Fault> due;
  {
    const std::lock_guard hold(state.lock);
    CallNames names{path, other_path};
    if (fd >= 0) {
      const auto found = state.descriptor_names.find(fd);
      names.first = found == state.descriptor_names.end() ? std::string_view() : found->second;
    }
    due = take_due_fault(state, operation, names);
  }
  // A power cut waits for a call that goes on and can change a file (reads and a thread's start
  // change none).
  const bool goes_on =
      !due || due->action == FaultAction::kKillAfter || due->action == FaultAction::kTerminate;
  if (goes_on && operation != FaultOperation::kRead && operation != FaultOperation::kThread) {
    hold_calls();
  }
  if (!due) return 0;
  switch (due->action) {
    case FaultAction::kFail:
      return due->error;
    case FaultAction::kKillBefore:
      fault_kill_own_process();
    case FaultAction::kKillAfter:
      kill_after_ = true;
      return 0;
    case FaultAction::kTerminate:
      raise(SIGTERM);
      return 0;
    case FaultAction::kPowerCut:
      power_cut_now();
  }
  return 0;
}

void FaultPoint::hold_calls() {
  if (!power_cut_tracking()) return;
  power_cut_begin_call();
  holds_calls_ = true;
}

void FaultPoint::release_calls() {
  holds_calls_ = false;
  power_cut_end_call();
}

}  // namespace ketra
