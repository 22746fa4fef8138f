// Line ends converted while a log is decompressed.
#include "tools/converted_ahead.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/background_writer_posix.h"
#include "platform/file_release_posix.h"
#include "platform/system_file_posix.h"
#include "platform/thread_annotations.h"
#include "platform/worker_posix.h"
#include "tools/gzip_tool.h"

namespace ketra {
namespace {

// The room is looked at again after this many converted bytes: far less than the reserve, so
// that the decompression beside it cannot use up the reserve in between.
constexpr std::size_t kRoomCheckBytes = std::size_t{8} << 20;

struct Kept {
  std::string for_path;
  FileIdentity state;
  int fd = -1;
};

// Closes the descriptor of an unnamed file that is not used: large ones are freed behind.
void drop_unnamed(int fd, std::int64_t size) {
  if (size >= kReleaseBehindBytes) {
    release_behind(fd);
  } else {
    system_close(fd);
  }
}

class KeptConversions {
 public:
  void keep(Kept kept) EXCLUDES(mutex_) {
    Kept replaced;
    {
      const MutexLock hold(&mutex_);
      bool found = false;
      for (Kept& entry : entries_) {
        if (entry.for_path != kept.for_path) continue;
        replaced = std::exchange(entry, std::move(kept));
        found = true;
        break;
      }
      if (!found) entries_.push_back(std::move(kept));
    }
    if (replaced.fd >= 0) drop_unnamed(replaced.fd, replaced.state.size);
  }

  // The entry kept for `path`, no longer kept; one with fd -1 when there is none.
  Kept take(const std::string& path) EXCLUDES(mutex_) {
    const MutexLock hold(&mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->for_path == path) {
        Kept taken = std::move(*entry);
        entries_.erase(entry);
        return taken;
      }
    }
    return {};
  }

 private:
  Mutex mutex_;
  std::vector<Kept> entries_ GUARDED_BY(mutex_);
};

KeptConversions& kept_conversions() {
  static KeptConversions* const the_kept = new KeptConversions;
  return *the_kept;
}

std::string directory_holding(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool room_to_spare(const std::string& directory) {
  return system_free_bytes(directory) >= kConversionAheadReserve;
}

}  // namespace

ConversionAhead::ConversionAhead(const std::string& out_path)
    : out_path_(out_path), directory_(directory_holding(out_path)) {
  if (!room_to_spare(directory_)) return;
  fd_ = system_open_unnamed(directory_);
  if (fd_ < 0) return;
  writer_ = std::make_unique<BackgroundWriter>(fd_, 2 * kGzipBlockSize);
}

ConversionAhead::~ConversionAhead() { stop(); }

void ConversionAhead::stop() {
  if (fd_ < 0) return;
  if (converting_) converting_->wait_idle();
  int error = 0;
  if (writer_) static_cast<void>(writer_->finish(error));
  writer_.reset();
  system_close(fd_);
  fd_ = -1;
}

bool ConversionAhead::converted_so_far() {
  if (fd_ < 0) return false;
  if (converting_) converting_->wait_idle();
  if (write_failed_) stop();
  return fd_ >= 0;
}

void ConversionAhead::convert(std::string_view bytes) {
  const std::size_t converted = converter_.convert(bytes, writer_->block());
  int error = 0;
  if (!writer_->submit(converted, error)) write_failed_ = true;
}

void ConversionAhead::take(const char* bytes, std::size_t size) {
  if (!converted_so_far()) return;
  if (unchecked_bytes_ >= kRoomCheckBytes) {
    unchecked_bytes_ = 0;
    if (!room_to_spare(directory_)) return stop();
  }
  // The decompression's blocks are never larger than its block size; the converted block, twice
  // that at most, fits the writer's. The size grows by the CRs added, which the room check may
  // leave out.
  unchecked_bytes_ += size;
  // A log of one block is converted here: a thread of its own pays only from the second on.
  if (!first_taken_) {
    first_taken_ = true;
    convert(std::string_view(bytes, size));
    return;
  }
  if (!converting_) {
    converting_ = std::make_unique<Worker>(WorkerMode::kThreaded, ThreadSignals::kNone,
                                           ThreadRole::kNone, "ketra-convert");
  }
  converting_->post([this, in = std::string_view(bytes, size)] { convert(in); });
}

void ConversionAhead::done() { converted_so_far(); }

void ConversionAhead::keep() {
  if (!converted_so_far()) return;
  int error = 0;
  const std::optional<FileIdentity> output = system_identity_of_regular(out_path_);
  if (!writer_->finish(error) || !output) return stop();
  writer_.reset();
  kept_conversions().keep({out_path_, *output, std::exchange(fd_, -1)});
}

int take_converted_ahead(const std::string& in_path, int in_fd) {
  Kept kept = kept_conversions().take(in_path);
  if (kept.fd < 0) return -1;
  if (system_identity(in_fd) == kept.state) return kept.fd;
  drop_unnamed(kept.fd, kept.state.size);
  return -1;
}

}  // namespace ketra
