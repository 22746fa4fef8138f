// Faults that a test arms in the platform layer, through its call hook (platform/call_hook.h):
// the next open, read, write, sync, truncation or rename of a chosen file fails with a chosen
// errno, or the process is killed or sent SIGTERM at that moment, or the power fails there; a
// worker can be refused its thread. In-process only: nothing outside the test's own process can
// arm one, and the program itself holds none of this.
#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/call_hook.h"

namespace ketra {

// The calls of the platform layer that a fault can meet: those its call hook is asked about.
using FaultOperation = SystemCall;

// What a fault does when it fires: the call fails with the fault's errno, or the process is
// killed (SIGKILL) before the call is made or right after it has been made, or it is sent
// SIGTERM (its handler runs at once) and the call is made after it. kPowerCut: before the call
// is made, the files are put back as a power cut would leave them, then the process is killed
// (see "Power cuts" below).
enum class FaultAction { kFail, kKillBefore, kKillAfter, kTerminate, kPowerCut };

struct Fault {
  FaultOperation operation = FaultOperation::kWrite;
  // The final component of the path the call names, or its last components when it holds a
  // "/" ("ketra.w1/ketra.gz"); "*" for any file, and always for kThread, which `role` names.
  std::string file = "*";
  int error = EIO;  // for kFail: the errno the call fails with; never 0
  int passes = 0;   // matching calls that go through before it fires; 0: the next one
  FaultAction action = FaultAction::kFail;
  // For kThread alone: the role of the workers it meets; none for a worker of any role (a worker
  // of ThreadRole::kNone never asks).
  std::optional<ThreadRole> role = std::nullopt;
};

// The fault that refuses the next worker of `role` its thread, so that its jobs run in the
// calls that hand them over.
Fault thread_refusal(ThreadRole role);

// Arms `fault`; it fires once, at its matching call. Faults armed together each count the
// matching calls on their own; when two are due at the same call, the one armed first fires
// and the other stays due for the next. Only descriptors opened while a fault is armed are tied
// to their file's name; a call on any other descriptor matches "*" alone. The first fault armed
// installs the seam's call hook. A kThread fault that names a file is refused
// (std::invalid_argument): a thread refusal names a role.
void arm_fault(const Fault& fault);
// Removes every fault, fired or not, the names tied to descriptors, and what power-cut tracking
// had learnt, and takes the seam's call hook out again.
void clear_faults();
// How many armed faults have not fired yet.
std::size_t unfired_fault_count();
// Whether any fault has been armed since the last clear_faults: whether the seam's hook is in.
bool faults_armed();

// ---- Power cuts
//
// From the moment the first kPowerCut fault is armed until clear_faults, the seam follows what
// the layer's calls do to files as a disk with a write cache sees it: a file's bytes and length
// reach the disk only when the file is synced (system_sync, system_sync_path of the file), and a
// name created, removed or renamed in a directory only when that directory is synced
// (system_sync_path of the directory). A file the seam meets for the first time counts as on
// disk with its bytes and its name as they are then. When a power cut fires, every file is put
// back to its bytes and length at its last sync, a name the disk does not hold yet is removed,
// and a removed name the disk still holds comes back with that file's synced bytes. Then the
// process is killed (SIGKILL). Other threads are held at their next call that can change a file,
// and the cut waits for those inside one.
//
// Followed are the files that the layer opens for writing, creates, truncates, removes, renames
// or syncs through descriptors it opened while tracking; writes on other descriptors, and
// changes by other processes, are not seen.

// Ends the process with SIGKILL, as a fault of kKillBefore or kKillAfter does.
[[noreturn]] void fault_kill_own_process();

}  // namespace ketra
