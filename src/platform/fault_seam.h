// Faults that a test arms in the system-file layer: the next open, read, write, sync, truncation
// or rename of a chosen file fails with a chosen errno, or the process is killed or sent SIGTERM
// at that moment; a background writer can be refused its thread. In-process only: nothing
// outside the program's own code can arm one.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace ketra {

// The calls of the system-file layer that a fault can meet. A directory scan opens the
// directory's name and reads it once per entry. kThread: a background writer starting its
// thread (the descriptor it writes names the file).
enum class FaultOperation { kOpen, kRead, kWrite, kSync, kRename, kThread, kTruncate };

// What a fault does when it fires: the call fails with the fault's errno, or the process is
// killed (SIGKILL) before the call is made or right after it has been made, or it is sent
// SIGTERM (its handler runs at once) and the call is made after it.
enum class FaultAction { kFail, kKillBefore, kKillAfter, kTerminate };

struct Fault {
  FaultOperation operation = FaultOperation::kWrite;
  std::string file = "*";  // the final component of the path the call names; "*" for any file
  int error = EIO;         // for kFail: the errno the call fails with; never 0
  int passes = 0;          // matching calls that go through before it fires; 0: the next one
  FaultAction action = FaultAction::kFail;
};

// Arms `fault`; it fires once, at its matching call. Faults armed together each count the
// matching calls on their own; when two are due at the same call, the one armed first fires
// and the other stays due for the next. Only descriptors opened while a fault is armed are tied
// to their file's name; a call on any other descriptor matches "*" alone.
void arm_fault(const Fault& fault);
// Removes every fault, fired or not, and the names tied to descriptors.
void clear_faults();
// How many armed faults have not fired yet.
std::size_t unfired_fault_count();

// ---- the layer's side

// Whether any fault has been armed since the last clear_faults; the only cost of the seam for a
// call when none has.
inline std::atomic<bool> g_faults_armed{false};
inline bool faults_armed() { return g_faults_armed.load(std::memory_order_relaxed); }

// Ties descriptor `fd` to the final component of `path` while faults are armed; nothing else.
void fault_name_descriptor(int fd, std::string_view path);
// Unties `fd` when it is closed.
void fault_forget_descriptor(int fd);

// Ends the process with SIGKILL, as a fault of kKillBefore or kKillAfter does.
[[noreturn]] void fault_kill_own_process();

// The seam at one call of the layer: asks whether a fault fires there, and carries out a kill
// after the call when a fault wants that. One per call, living until the call is made.
class FaultPoint {
 public:
  FaultPoint() = default;
  ~FaultPoint() {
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
  // Whether faults were armed when this call asked; only then need a new descriptor be named.
  bool armed() const { return armed_; }

 private:
  int check(FaultOperation operation, std::string_view path, std::string_view other_path, int fd);
  bool armed_ = false;
  bool kill_after_ = false;
};

}  // namespace ketra
