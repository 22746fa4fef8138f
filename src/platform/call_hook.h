// The one hook of the platform layer: every call of the system-file layer that can fail or change
// a file, and every worker's start of its thread, asks it before the call, when one is installed,
// whether the call goes on, and tells it what the call did to files. A test installs one to make
// a call fail, end the process at a chosen call, or follow what the disk holds; the program never
// does. Without one, a call pays one load and test for it and nothing more.
#pragma once

#include <atomic>
#include <string_view>

#include "platform/thread_role.h"

namespace ketra {

// The calls that the hook is asked about. A directory scan opens the directory's name and reads
// it once per entry. kThread: a worker starting its thread. kMakeDirectory: a directory being
// made.
enum class SystemCall {
  kOpen,
  kRead,
  kWrite,
  kSync,
  kRename,
  kThread,
  kTruncate,
  kMakeDirectory
};

// What the hook keeps of one call from its question before the call until the call has been
// made; 0 when it keeps nothing.
using CallHookState = unsigned;

class CallHook {
 public:
  // Before `call`: 0 when the call goes on, or the errno it fails with; it need not return. The
  // call names `path` (and `other_path` too, for a rename), or, when `fd` is not -1, the
  // descriptor `fd`, known by the path it was opened with.
  virtual int before(SystemCall call, std::string_view path, std::string_view other_path, int fd,
                     CallHookState& state) = 0;
  // Before a call that fails never but changes files (a removal).
  virtual void before_change(CallHookState& state) = 0;
  // Before a worker of `role` starts its thread: 0, or the errno that refuses it one.
  virtual int before_thread(ThreadRole role, CallHookState& state) = 0;
  // The call asked about has been made (or failed); only when it left a state.
  virtual void after(CallHookState state) = 0;

  // The call in hand is about to change or remove the file `path`.
  virtual void will_change(std::string_view path) = 0;
  // The call in hand has removed the name `path`.
  virtual void removed(std::string_view path) = 0;
  // The call in hand has given the file `from` the name `to`.
  virtual void renamed(std::string_view from, std::string_view to) = 0;
  // The call in hand has synced descriptor `fd`: a file's bytes, or a directory's names.
  virtual void synced(int fd) = 0;
  // Descriptor `fd` has been opened on `path`, or is about to be closed.
  virtual void opened(int fd, std::string_view path) = 0;
  virtual void closed(int fd) = 0;

 protected:
  ~CallHook() = default;
};

// The hook installed, or nullptr (always, in the program).
inline std::atomic<CallHook*> g_call_hook{nullptr};

// Acquire and release, so that a thread that finds a hook just installed also sees the hook's
// state as its installer made it (on x86 the load is the plain load a relaxed one is).
inline CallHook* installed_call_hook() { return g_call_hook.load(std::memory_order_acquire); }

// Installs `hook`, or none with nullptr. The hook must outlive every call that has asked it.
inline void install_call_hook(CallHook* hook) {
  g_call_hook.store(hook, std::memory_order_release);
}

// One call of the layer as the hook sees it: asks before the call, tells it what the call did,
// and ends the call for the hook when it goes out of scope, once the call has been made. Each
// question takes the hook as it is installed then; the other members tell that hook, if any.
class HookedCall {
 public:
  HookedCall() = default;
  ~HookedCall() {
    if (state_ != 0) hook_->after(state_);
  }
  HookedCall(const HookedCall&) = delete;
  HookedCall& operator=(const HookedCall&) = delete;

  // 0 when the call on `path` goes on, or the errno it fails with.
  int at_path(SystemCall call, std::string_view path) {
    hook_ = installed_call_hook();
    return hook_ != nullptr ? hook_->before(call, path, {}, -1, state_) : 0;
  }
  // As at_path, for a rename: either name may decide.
  int at_rename(std::string_view from, std::string_view to) {
    hook_ = installed_call_hook();
    return hook_ != nullptr ? hook_->before(SystemCall::kRename, from, to, -1, state_) : 0;
  }
  // As at_path, for a call on descriptor `fd`.
  int at_descriptor(SystemCall call, int fd) {
    hook_ = installed_call_hook();
    return hook_ != nullptr ? hook_->before(call, {}, {}, fd, state_) : 0;
  }
  // As at_path, for the start of a worker's thread.
  int at_thread(ThreadRole role) {
    hook_ = installed_call_hook();
    return hook_ != nullptr ? hook_->before_thread(role, state_) : 0;
  }
  // For a call that fails never but changes files: whether a hook is installed.
  bool at_change() {
    hook_ = installed_call_hook();
    if (hook_ != nullptr) hook_->before_change(state_);
    return hook_ != nullptr;
  }
  // Whether a hook was installed when the call asked.
  bool hooked() const { return hook_ != nullptr; }

  void will_change(std::string_view path) {
    if (hook_ != nullptr) hook_->will_change(path);
  }
  void removed(std::string_view path) {
    if (hook_ != nullptr) hook_->removed(path);
  }
  void renamed(std::string_view from, std::string_view to) {
    if (hook_ != nullptr) hook_->renamed(from, to);
  }
  void synced(int fd) {
    if (hook_ != nullptr) hook_->synced(fd);
  }
  void opened(int fd, std::string_view path) {
    if (hook_ != nullptr) hook_->opened(fd, path);
  }

 private:
  CallHook* hook_ = nullptr;
  CallHookState state_ = 0;
};

}  // namespace ketra
