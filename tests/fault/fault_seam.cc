// The armed faults, the names of descriptors, and the moment a fault fires: the seam's call hook.
#include "fault/fault_seam.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fault/fault_power_cut.h"
#include "platform/thread_annotations.h"

namespace ketra {
namespace {

struct SeamState {
  Mutex lock;
  std::vector<Fault> faults GUARDED_BY(lock);  // not yet fired, in the order armed
  std::unordered_map<int, std::string> descriptor_names GUARDED_BY(lock);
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
// rename has two. A thread's start is known by its role.
struct CallNames {
  std::string_view first;
  std::string_view second;
  ThreadRole role = ThreadRole::kNone;
};

bool matches(const Fault& fault, FaultOperation operation, const CallNames& names) {
  if (fault.operation != operation) return false;
  if (operation == FaultOperation::kThread) return !fault.role || *fault.role == names.role;
  return fault.file == "*" || names_file(fault.file, names.first) ||
         names_file(fault.file, names.second);
}

// Counts the call for every fault it matches and takes out the first one that is due.
std::optional<Fault> take_due_fault(SeamState& state, FaultOperation operation,
                                    const CallNames& names) REQUIRES(state.lock) {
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

// What the hook keeps of a call until it has been made.
constexpr CallHookState kKillAfter = 1;   // a fault wants the process killed right after it
constexpr CallHookState kHoldsCalls = 2;  // a power cut waits until it has been made

void name_descriptor(int fd, std::string_view path);
void forget_descriptor(int fd);

// The seam at the layer's calls: asks whether a fault fires there, carries out a kill after the
// call when a fault wants that, and tells the power-cut tracking what the calls do.
class SeamHook final : public CallHook {
 public:
  int before(SystemCall call, std::string_view path, std::string_view other_path, int fd,
             CallHookState& state) override {
    return check(call, {path, other_path}, fd, state);
  }
  void before_change(CallHookState& state) override { hold_calls(state); }
  int before_thread(ThreadRole role, CallHookState& state) override {
    return check(SystemCall::kThread, {{}, {}, role}, -1, state);
  }
  void after(CallHookState state) override {
    if ((state & kHoldsCalls) != 0) power_cut_end_call();
    if ((state & kKillAfter) != 0) fault_kill_own_process();
  }
  void will_change(std::string_view path) override { fault_learn_file(path); }
  void removed(std::string_view path) override { fault_removed(path); }
  void renamed(std::string_view from, std::string_view to) override { fault_renamed(from, to); }
  void synced(int fd) override { fault_synced(fd); }
  void opened(int fd, std::string_view path) override { name_descriptor(fd, path); }
  void closed(int fd) override { forget_descriptor(fd); }

 private:
  static int check(FaultOperation operation, CallNames names, int fd, CallHookState& state);
  // While power cuts are tracked, keeps a power cut from firing until this call is made.
  static void hold_calls(CallHookState& state);
};

// Never destroyed, as the state: a background writer may meet the seam while the process ends.
SeamHook& seam_hook() {
  static SeamHook* const hook = new SeamHook;
  return *hook;
}

}  // namespace

Fault thread_refusal(ThreadRole role) {
  Fault fault{FaultOperation::kThread, "*", EAGAIN};
  fault.role = role;
  return fault;
}

void arm_fault(const Fault& fault) {
  if (fault.operation == FaultOperation::kThread ? fault.file != "*" : fault.role.has_value()) {
    throw std::invalid_argument("a thread refusal names a role, never a file, and it alone does");
  }
  SeamState& state = seam();
  const MutexLock hold(&state.lock);
  state.faults.push_back(fault);
  if (fault.action == FaultAction::kPowerCut) power_cut_start_tracking();
  install_call_hook(&seam_hook());
}

void clear_faults() {
  SeamState& state = seam();
  const MutexLock hold(&state.lock);
  install_call_hook(nullptr);
  state.faults.clear();
  state.descriptor_names.clear();
  power_cut_stop_tracking();
}

bool faults_armed() { return installed_call_hook() != nullptr; }

std::size_t unfired_fault_count() {
  SeamState& state = seam();
  const MutexLock hold(&state.lock);
  return state.faults.size();
}

void fault_kill_own_process() {
  kill(getpid(), SIGKILL);
  _exit(137);  // not reached: SIGKILL cannot be caught
}

namespace {

void name_descriptor(int fd, std::string_view path) {
  if (!faults_armed() || fd < 0) return;
  SeamState& state = seam();
  {
    const MutexLock hold(&state.lock);
    state.descriptor_names[fd] = std::string(path);
  }
  power_cut_opened(fd, path);
}

void forget_descriptor(int fd) {
  if (!faults_armed()) return;
  SeamState& state = seam();
  {
    const MutexLock hold(&state.lock);
    state.descriptor_names.erase(fd);
  }
  power_cut_closed(fd);
}

int SeamHook::check(FaultOperation operation, CallNames names, int fd, CallHookState& state) {
  SeamState& seam_state = seam();
  std::optional<Fault> due;
  {
    const MutexLock hold(&seam_state.lock);
    if (fd >= 0) {
      const auto found = seam_state.descriptor_names.find(fd);
      names.first = found == seam_state.descriptor_names.end() ? std::string_view() : found->second;
    }
    due = take_due_fault(seam_state, operation, names);
  }
  // A power cut waits for a call that goes on and can change a file (reads and a thread's start
  // change none).
  const bool goes_on =
      !due || due->action == FaultAction::kKillAfter || due->action == FaultAction::kTerminate;
  if (goes_on && operation != FaultOperation::kRead && operation != FaultOperation::kThread) {
    hold_calls(state);
  }
  if (!due) return 0;
  switch (due->action) {
    case FaultAction::kFail:
      return due->error;
    case FaultAction::kKillBefore:
      fault_kill_own_process();
    case FaultAction::kKillAfter:
      state |= kKillAfter;
      return 0;
    case FaultAction::kTerminate:
      raise(SIGTERM);
      return 0;
    case FaultAction::kPowerCut:
      power_cut_now();
  }
  return 0;
}

void SeamHook::hold_calls(CallHookState& state) {
  if (!power_cut_tracking()) return;
  power_cut_begin_call();
  state |= kHoldsCalls;
}

}  // namespace
}  // namespace ketra
