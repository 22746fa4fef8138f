// Power cuts in the fault seam: for every file the layer changes, the bytes the disk holds (those
// of its last sync) and, for every name, the file the disk holds under it (as at its directory's
// last sync); the cut writes that back and kills the process.
#include "fault/fault_power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "fault/fault_seam.h"
#include "platform/thread_annotations.h"

namespace ketra {
namespace {

// What a name stands for: a followed file (its index), no file, or something the seam leaves
// alone (a directory, a device).
constexpr int kNoFile = -1;
constexpr int kNotFollowed = -2;

struct Name {
  int on_disk = kNoFile;  // as the disk holds the directory
  int now = kNoFile;      // as the system shows it
};

// What a descriptor opened while tracking is open on.
struct OpenFile {
  std::string path;
  bool directory = false;
  int file = kNoFile;  // kNoFile: a file opened for reading that no call has changed yet
};

struct Tracking {
  Mutex lock;
  // Each followed file's bytes as the disk holds them.
  std::vector<std::string> synced GUARDED_BY(lock);
  std::map<std::string, Name> names GUARDED_BY(lock);  // by absolute path
  std::unordered_map<int, OpenFile> descriptors GUARDED_BY(lock);
};

// The calls that can change a file, counted so that a cut can wait for them.
struct CallGate {
  Mutex lock;
  CondVar changed{&lock};
  int inside GUARDED_BY(lock) = 0;
  bool cutting GUARDED_BY(lock) = false;
};

std::atomic<bool> g_tracking{false};
thread_local int t_calls_inside = 0;

// Never destroyed: a background writer may meet the seam while the process ends.
Tracking& tracking() {
  static Tracking* const state = new Tracking;
  return *state;
}

CallGate& gate() {
  static CallGate* const state = new CallGate;
  return *state;
}

// `path` made absolute against the current directory, without "." and ".." and trailing "/".
std::string absolute_path(std::string_view path) {
  std::filesystem::path full(path.empty() ? std::string_view(".") : path);
  if (full.is_relative()) {
    std::error_code ignored;
    full = std::filesystem::current_path(ignored) / full;
  }
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The whole of the file `path`; false when it cannot be read.
bool read_whole(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char block[65536];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) bytes.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return got == 0;
}

int add_file(Tracking& state, std::string bytes) REQUIRES(state.lock) {
  state.synced.push_back(std::move(bytes));
  return static_cast<int>(state.synced.size() - 1);
}

// The name `path`, learnt as the disk holds it when the seam meets it for the first time.
Name& learn(Tracking& state, const std::string& path) REQUIRES(state.lock) {
  const auto known = state.names.find(path);
  if (known != state.names.end()) return known->second;
  Name name;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    std::string bytes;
    name.on_disk = S_ISREG(info.st_mode) && read_whole(path, bytes)
                       ? add_file(state, std::move(bytes))
                       : kNotFollowed;
    name.now = name.on_disk;
  }
  return state.names.emplace(path, name).first->second;
}

void write_whole(const std::string& path, const std::string& bytes) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  for (std::string_view rest(bytes); !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
}

// Makes every followed name what the disk holds: names it does not hold go first, so that a
// name it holds can be made again in their place.
void put_back(Tracking& state) REQUIRES(state.lock) {
  for (const auto& [path, name] : state.names) {
    if (name.on_disk == kNoFile && name.now != kNoFile) unlink(path.c_str());
  }
  for (const auto& [path, name] : state.names) {
    if (name.on_disk >= 0) write_whole(path, state.synced[name.on_disk]);
  }
}

}  // namespace

void power_cut_start_tracking() { g_tracking.store(true); }

void power_cut_stop_tracking() {
  g_tracking.store(false);
  Tracking& state = tracking();
  const MutexLock hold(&state.lock);
  state.synced.clear();
  state.names.clear();
  state.descriptors.clear();
}

bool power_cut_tracking() { return g_tracking.load(std::memory_order_relaxed); }

void power_cut_opened(int fd, std::string_view path) {
  if (!power_cut_tracking()) return;
  OpenFile open_file{absolute_path(path)};
  struct stat info {};
  open_file.directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  Tracking& state = tracking();
  const MutexLock hold(&state.lock);
  const auto known = state.names.find(open_file.path);
  if (!open_file.directory && known != state.names.end()) {
    Name& name = known->second;
    // Learnt as missing before the call: the call created the file, empty on the disk, and the
    // directory does not hold its name yet.
    if (name.now == kNoFile) name.now = add_file(state, {});
    open_file.file = name.now;
  }
  state.descriptors[fd] = std::move(open_file);
}

void power_cut_closed(int fd) {
  if (!power_cut_tracking()) return;
  Tracking& state = tracking();
  const MutexLock hold(&state.lock);
  state.descriptors.erase(fd);
}

void power_cut_begin_call() {
  CallGate& calls = gate();
  const MutexLock hold(&calls.lock);
  // A thread already inside a call goes on, or the cut would wait for it for ever.
  if (t_calls_inside == 0) {
    while (calls.cutting) calls.changed.wait();
  }
  ++calls.inside;
  ++t_calls_inside;
}

void power_cut_end_call() {
  CallGate& calls = gate();
  {
    const MutexLock hold(&calls.lock);
    --calls.inside;
    --t_calls_inside;
  }
  calls.changed.notify_all();
}

void power_cut_now() {
  CallGate& calls = gate();
  {
    const MutexLock hold(&calls.lock);
    calls.cutting = true;
    while (calls.inside != t_calls_inside) calls.changed.wait();
  }
  Tracking& state = tracking();
  {
    const MutexLock hold(&state.lock);
    put_back(state);
  }
  fault_kill_own_process();
}

void fault_learn_file(std::string_view path) {
  if (!power_cut_tracking()) return;
  Tracking& state = tracking();
  const std::string full = absolute_path(path);
  const MutexLock hold(&state.lock);
  learn(state, full);
}

void fault_removed(std::string_view path) {
  if (!power_cut_tracking()) return;
  Tracking& state = tracking();
  const std::string full = absolute_path(path);
  const MutexLock hold(&state.lock);
  learn(state, full).now = kNoFile;
}

void fault_renamed(std::string_view from, std::string_view to) {
  if (!power_cut_tracking()) return;
  Tracking& state = tracking();
  const std::string full_from = absolute_path(from);
  const std::string full_to = absolute_path(to);
  const MutexLock hold(&state.lock);
  Name& source = learn(state, full_from);
  const int file = source.now;
  source.now = kNoFile;
  learn(state, full_to).now = file;
}

void fault_synced(int fd) {
  if (!power_cut_tracking()) return;
  Tracking& state = tracking();
  const MutexLock hold(&state.lock);
  const auto found = state.descriptors.find(fd);
  if (found == state.descriptors.end()) return;
  OpenFile& open_file = found->second;
  if (open_file.directory) {
    for (auto& [path, name] : state.names) {
      if (directory_of(path) == open_file.path) name.on_disk = name.now;
    }
    return;
  }
  // A file that no call has changed is on the disk as the seam learns it now.
  if (open_file.file == kNoFile) open_file.file = learn(state, open_file.path).now;
  if (open_file.file < 0) return;
  std::string bytes;
  if (read_whole("/proc/self/fd/" + std::to_string(fd), bytes)) {
    state.synced[open_file.file] = std::move(bytes);
  }
}

}  // namespace ketra
