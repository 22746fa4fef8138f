// The guarded bytes written behind the run: once archives are recorded together, the bytes that
// a day file's or the error report's channel has waiting are taken from it whole, buffer and all,
// and written by a worker as soon as the journal's notes before them are on disk. The program's
// thread then never waits for the journal's sync: it goes on with the next lines while the notes
// of several archives reach the disk in one sync. A file still gets no byte of an archive before
// the note of its length is on disk, and its bytes in the order the channels had them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/system_file_posix.h"
#include "record/journal.h"
#include "support/text/text.h"

namespace ketra {

// take, taken, length and holds are called on the program's own thread; write_oldest on the worker
// that writes; written_through on any.
class WritesBehind {
 public:
  explicit WritesBehind(Journal& journal);
  WritesBehind(const WritesBehind&) = delete;
  WritesBehind& operator=(const WritesBehind&) = delete;

  // Takes the first `count` bytes of `buffer` for the file `path` open on `fd`, to be written
  // once the first `journal_bytes` bytes of the journal are on disk, by the write_oldest that
  // the caller posts next; `buffer` gets an empty one of the same size. Waits while
  // kMaxHeld buffers are held. After a failed write the bytes are dropped instead, `buffer`
  // kept. No failure, or the failure of a descriptor that cannot be had.
  CallFailure take(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                   std::size_t count, std::int64_t journal_bytes, Here where);
  // How many takes there have been.
  std::uint64_t taken() const { return taken_; }
  // The length of the file `path` open on `fd` with its held bytes counted; -1 with errno set.
  std::int64_t length(int fd, const std::string& path);
  // Whether bytes taken for `path` are not written yet. Only take adds such bytes, so the answer
  // holds until the caller's next take when it is false.
  bool holds(const std::string& path);
  // Writes the oldest bytes held: the journal through their notes first. Raises the failure of
  // the journal's sync or of the write, for the place of the take; every later write_oldest then
  // writes nothing.
  void write_oldest();
  // Blocks until the first `takes` takes are written, or a write has failed: whether they are.
  bool written_through(std::uint64_t takes);

 private:
  struct Held {
    FileDescriptor file;  // a descriptor of the channel's file of its own
    std::string path;
    std::unique_ptr<char[]> buffer;
    std::size_t count = 0;
    std::int64_t journal_bytes = 0;
    Here where;
  };

  // Bounds the memory the bytes held take: a buffer each.
  static constexpr std::size_t kMaxHeld = 8;

  Journal& journal_;
  std::uint64_t taken_ = 0;  // the program thread's count of takes

  // mutex_ guards everything below; it is held while the bytes are written, so that a file's
  // length and its held bytes are read together. changed_ is signalled when a write ends.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Held> held_;
  std::vector<std::unique_ptr<char[]>> spare_;  // buffers written out, for the next takes
  std::unordered_map<std::string, std::int64_t> held_bytes_;  // per file
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace ketra
