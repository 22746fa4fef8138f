// Faults that a test arms in the system-file layer: the next open, read, write, sync, truncation
// or rename of a chosen file fails with a chosen errno, or the process is killed or sent SIGTERM
// at that moment, or the power fails there; a background writer can be refused its thread.
// In-process only: nothing outside the program's own code can arm one.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace ketra {

// The calls of the system-file layer that a fault can meet. A directory scan opens the
// directory's name and reads it once per entry. kThread: a background writer starting its
// thread (the descriptor it writes names the file). kMakeDirectory: a directory being made.
enum class FaultOperation {
  kOpen,
  kRead,
  kWrite,
  kSync,
  kRename,
  kThread,
  kTruncate,
  kMakeDirectory
};

// What a fault does when it fires: the call fails with the fault's errno, or the process is
// killed (SIGKILL) before the call is made or right after it has been made, or it is sent
// SIGTERM (its handler runs at once) and the call is made after it. kPowerCut: before the call
// is made, the files are put back as a power cut would leave them, then the process is killed
// (see "Power cuts" below).
enum class FaultAction { kFail, kKillBefore, kKillAfter, kTerminate, kPowerCut };

struct Fault {
  FaultOperation operation = FaultOperation::kWrite;
  // The final component of the path the call names, or its last components when it holds a
  // "/" ("ketra.w1/ketra.gz"); "*" for any file.
  std::string file = "*";
  int error = EIO;  // for kFail: the errno the call fails with; never 0
  int passes = 0;   // matching calls that go through before it fires; 0: the next one
  FaultAction action = FaultAction::kFail;
};

// Arms `fault`; it fires once, at its matching call. Faults armed together each count the
// matching calls on their own; when two are due at the same call, the one armed first fires
// and the other stays due for the next. Only descriptors opened while a fault is armed are tied
// to their file's name; a call on any other descriptor matches "*" alone.
void arm_fault(const Fault& fault);
// Removes every fault, fired or not, the names tied to descriptors, and what power-cut tracking
// had learnt.
void clear_faults();
// How many armed faults have not fired yet.
std::size_t unfired_fault_count();

// ---- the layer's side

// Whether any fault has been armed since the last clear_faults; the only cost of the seam for a
// call when none has.
inline std::atomic<bool> g_faults_armed{false};
inline bool faults_armed() { return g_faults_armed.load(std::memory_order_relaxed); }

// Ties descriptor `fd`, just opened, to the final component of `path` while faults are armed,
// and while power cuts are tracked to the file it opened (a new one when the opening created it).
void fault_name_descriptor(int fd, std::string_view path);
// Unties `fd` when it is closed.
void fault_forget_descriptor(int fd);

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
// changes by other processes, are not seen. Only a test pays for the tracking: the layer calls
// the functions below only while faults_armed().

// The file `path` is about to be changed or removed by the call in hand: the first time the seam
// meets it, its bytes now (or that it is missing) are what the disk holds.
void fault_learn_file(std::string_view path);
// The call in hand has removed the name `path`.
void fault_removed(std::string_view path);
// The call in hand has given the file `from` the name `to`.
void fault_renamed(std::string_view from, std::string_view to);
// The call in hand has synced descriptor `fd`: a file's bytes, or a directory's names, are on
// disk now.
void fault_synced(int fd);

// Ends the process with SIGKILL, as a fault of kKillBefore or kKillAfter does.
[[noreturn]] void fault_kill_own_process();

// The seam at one call of the layer: asks whether a fault fires there, and carries out a kill
// after the call when a fault wants that. One per call, living until the call is made.
class FaultPoint {
 public:
  FaultPoint() = default;
  ~FaultPoint() {
    if (holds_calls_) release_calls();
    if (kill_after_) fault_kill_own_process();
  }
  FaultPoint(const FaultPoint&) = delete;
  FaultPoint& operator=(const FaultPoint&) = delete;

  // 0 when the call goes on, or the errno it fails with. Does not return for a kill before it.
  int at_path(FaultOperation operation, std::string_view path) {
    armed_ = faults_armed();
    return armed_ ? check(operation, path, {}, -1) : 0;
  }
  // As at_path, for a rename: either name can match.
  int at_rename(std::string_view from, std::string_view to) {
    armed_ = faults_armed();
    return armed_ ? check(FaultOperation::kRename, from, to, -1) : 0;
  }
  // As at_path, for a call on descriptor `fd`, named by the path it was opened with.
  int at_descriptor(FaultOperation operation, int fd) {
    armed_ = faults_armed();
    return armed_ ? check(operation, {}, {}, fd) : 0;
  }
  // For a call that no fault meets but that changes files, a removal: whether faults are armed;
  // a power cut then waits until the call is made.
  bool at_change() {
    armed_ = faults_armed();
    if (armed_) hold_calls();
    return armed_;
  }
  // Whether faults were armed when this call asked; only then need a new descriptor be named.
  bool armed() const { return armed_; }

 private:
  int check(FaultOperation operation, std::string_view path, std::string_view other_path, int fd);
  void release_calls();
  // While power cuts are tracked, keeps a power cut from firing until this call is made.
  void hold_calls();
  bool armed_ = false;
  bool kill_after_ = false;
  bool holds_calls_ = false;
};

}  // namespace ketra
