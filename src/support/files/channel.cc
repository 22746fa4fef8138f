// The channel table: opening with its order of checks, the byte rules of reading lines,
// buffered writing with CR LF, append positioning and closing.
#include "support/files/channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/end_mark.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/errors/error.h"
#include "support/files/durable_file.h"

namespace ketra {
namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;

enum class Mode { kInput, kRandom, kAppend };

struct Channel {
  bool open = false;
  Mode mode = Mode::kInput;
  LineRule rule = LineRule::kDos;
  int fd = -1;
  Text path;  // resolved name, to refuse a second writer and the deletion of an open file
  std::string system_name;         // the name as the system was given it
  bool written = false;            // bytes written since the file was last put on disk
  LineReader reader;               // input: its buffer kept across openings of the number
  std::unique_ptr<char[]> buffer;  // random and append: kept across openings of the number
  std::size_t position = 0;        // random and append: bytes waiting
  // The guard of this number's files, kept across openings; nullptr for none. `noted` says
  // whether the guard has been told of the open file since its transaction began.
  WriteGuard* guard = nullptr;
  bool noted = false;
};

std::array<Channel, kLastChannel + 1> g_channels;
// What channels without a guard wrote and closed, and where they made files, since it was last
// taken; a guarded channel names its files to its guard (WriteGuard::written_files).
WrittenFiles g_unguarded_written;

WrittenFiles& written_files_of(const Channel& channel) {
  return channel.guard != nullptr ? channel.guard->written_files() : g_unguarded_written;
}

bool valid_number(int number) { return number >= kFirstChannel && number <= kLastChannel; }

Channel& open_channel(int number, Here where) {
  if (!valid_number(number) || !g_channels[number].open) {
    raise_error(kErrBadFileNameOrNumber, where);
  }
  return g_channels[number];
}

bool is_open_anywhere(const Text& path) {
  for (const Channel& channel : g_channels) {
    if (channel.open && channel.path == path) return true;
  }
  return false;
}

Mode mode_of(std::string_view mode, Here where) {
  if (!mode.empty()) {
    switch (mode.front()) {
      case 'I':
      case 'i':
        return Mode::kInput;
      case 'R':
      case 'r':
        return Mode::kRandom;
      case 'A':
      case 'a':
        return Mode::kAppend;
      default:
        break;
    }
  }
  raise_error(kErrBadFileMode, where);
}

bool is_access_denied(ErrorNumber number) {
  return number == kErrPathFileAccess || number == kErrPermissionDenied;
}

int open_for_input(const std::string& path, Here where) {
  const int fd = system_open(path, FileAccess::kReadOnly);
  if (fd < 0) raise_system_error(kErrFileNotFound, path, where);
  return fd;
}

// Random and append mode: a missing file is created; on refusal random mode settles for less
// access, while append mode, which must read the file's end, gives up. A symbolic link under the
// name is refused (75) unless `links` follows it: nothing is made at what it names, nor opened.
int open_for_writing(const std::string& path, Mode mode, LinkRule links, WrittenFiles& written,
                     Here where) {
  const bool through_link = links == LinkRule::kFollowed;
  bool created = false;
  int fd = through_link
               ? system_open_or_create_through_link(path, FileAccess::kReadWrite, created)
               : create_durable_file(path, FileAccess::kReadWrite, NewFile::kShared, created);
  if (fd >= 0) {
    // The new entry of the directory has to reach the disk too before the file counts as safe.
    if (created) written.add_entry(path);
    return fd;
  }
  // A missing file that cannot be made leaves no file to settle for, and a link none either.
  if (created || errno == ELOOP) raise_system_error(kErrPathFileAccess, path, where);
  const CallFailure refused = call_failure(path, kErrPathFileAccess);
  if (!is_access_denied(refused.number)) raise_error(refused, where);
  const auto open_as_given = [&path, through_link](FileAccess access) {
    return through_link ? system_open(path, access) : system_open_not_through_link(path, access);
  };
  fd = open_as_given(FileAccess::kWriteOnly);
  if (mode == Mode::kAppend) {
    if (fd >= 0) {
      system_close(fd);
      raise_error(CallFailure{kErrPathFileAccess, refused.cause}, where);
    }
    raise_system_error(kErrPathFileAccess, path, where);
  }
  if (fd >= 0) return fd;
  fd = open_as_given(FileAccess::kReadOnly);
  if (fd < 0) raise_system_error(kErrPathFileAccess, path, where);
  return fd;
}

// Appending replaces an end mark that is the file's last byte and otherwise writes after the
// last byte; every write goes to the end of the file as it then is, so that lines another
// program appends meanwhile are never written over, nor any byte before them. While a guard
// holds bytes for the file, its last byte is theirs, a line end: nothing is cut.
void position_for_append(int fd, const std::string& path, bool bytes_held, Here where) {
  if (system_position_for_append(fd, !bytes_held) < 0) {
    raise_system_error(kErrDeviceIo, path, where);
  }
}

// Writes the waiting bytes. No failure, or the failure; bytes that the system refused are
// dropped, so that closing does not offer them again.
CallFailure write_waiting(Channel& channel, Here where) {
  if (channel.position == 0) return {};
  const std::size_t waiting = channel.position;
  channel.position = 0;
  // A guarded file gets no byte of a transaction before its guard lets it; the guard may take
  // the bytes to write them itself once it does.
  if (channel.guard != nullptr) {
    bool taken = false;
    if (CallFailure failed = channel.guard->take_waiting(channel.fd, channel.system_name,
                                                         channel.buffer, waiting, where, taken)) {
      return failed;
    }
    if (taken) {
      channel.written = true;
      return {};
    }
    if (CallFailure failed = channel.guard->before_flush()) return failed;
  }
  channel.written = true;
  // A guarded file's pages stay in the page cache until its archive is recorded, whose sync then
  // writes them out in one go: writing each buffer's pages out at once made the writing thread
  // wait for the disk's queue.
  if (!system_write(channel.fd, std::string_view(channel.buffer.get(), waiting))) {
    return call_failure(channel.system_name, kErrDeviceIo);
  }
  return {};
}

void flush(Channel& channel, Here where) {
  if (const CallFailure failed = write_waiting(channel, where)) raise_error(failed, where);
}

// Tells the guard the file's length before the first byte of its transaction; the bytes that
// wait in the buffer are counted, as they are from before.
void tell_guard(Channel& channel, Here where) {
  const std::int64_t size = channel.guard->file_length(channel.fd, channel.system_name);
  if (size < 0) raise_system_error(kErrDeviceIo, channel.system_name, where);
  channel.guard->before_first_write(channel.system_name,
                                    size + static_cast<std::int64_t>(channel.position), where);
  channel.noted = true;
}

void put(Channel& channel, std::string_view bytes, Here where) {
  if (channel.guard != nullptr && !channel.noted) [[unlikely]] {
    tell_guard(channel, where);
  }
  while (!bytes.empty()) {
    const std::size_t room = kChannelBufferSize - channel.position;
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(channel.buffer.get() + channel.position, bytes.data(), count);
    channel.position += count;
    bytes.remove_prefix(count);
    if (channel.position == kChannelBufferSize) flush(channel, where);
  }
}

void close_channel(Channel& channel, Here where) {
  CallFailure failed = channel.mode == Mode::kInput ? CallFailure{} : write_waiting(channel, where);
  if (!system_close(channel.fd) && !failed) {
    failed = call_failure(channel.system_name, kErrDeviceIo);
  }
  if (channel.written) written_files_of(channel).add_file(channel.system_name);
  channel.written = false;
  channel.open = false;
  channel.fd = -1;
  channel.path.clear();
  if (failed) raise_error(failed, where);
}

}  // namespace

void channel_open(int number, std::string_view name, std::string_view mode_text, Here where,
                  LineRule rule, LinkRule links) {
  const Mode mode = mode_of(mode_text, where);
  if (name.empty()) raise_error(kErrBadFileNameOrNumber, where);
  Text path = resolve_name(name, false, where);
  if (!valid_number(number)) raise_error(kErrBadFileNameOrNumber, where);
  Channel& channel = g_channels[number];
  if (channel.open) raise_error(kErrFileAlreadyOpen, where);
  if (mode == Mode::kAppend && is_open_anywhere(path)) raise_error(kErrFileAlreadyOpen, where);

  const std::string system_name = system_path(name, where);
  const int fd = mode == Mode::kInput ? open_for_input(system_name, where)
                                      : open_for_writing(system_name, mode, links,
                                                         written_files_of(channel), where);
  if (mode == Mode::kAppend) {
    try {
      position_for_append(fd, system_name,
                          channel.guard != nullptr && channel.guard->holds_bytes(system_name),
                          where);
    } catch (const Failure&) {
      system_close(fd);
      throw;
    }
  }
  if (mode == Mode::kInput) {
    channel.reader.start(fd, rule, system_name);
  } else if (!channel.buffer) {
    channel.buffer = std::make_unique_for_overwrite<char[]>(kChannelBufferSize);
  }
  channel.open = true;
  channel.mode = mode;
  channel.rule = rule;
  channel.fd = fd;
  channel.path = std::move(path);
  channel.system_name = system_name;
  channel.written = false;
  channel.position = 0;
  channel.noted = false;
}

void channel_close(int number, Here where) {
  if (!valid_number(number) || !g_channels[number].open) return;
  close_channel(g_channels[number], where);
}

std::int64_t channel_size(int number, Here where) {
  Channel& channel = open_channel(number, where);
  if (channel.mode != Mode::kInput) flush(channel, where);
  const std::int64_t size = channel.guard != nullptr
                                ? channel.guard->file_length(channel.fd, channel.system_name)
                                : system_size(channel.fd);
  if (size < 0) raise_system_error(kErrDeviceIo, channel.system_name, where);
  return size;
}

bool channel_at_end(int number, Here where) {
  Channel& channel = open_channel(number, where);
  if (channel.mode != Mode::kInput) raise_error(kErrBadFileMode, where);
  return channel.reader.at_end(where);
}

void channel_read_line(int number, Text& line, Here where) {
  Channel& channel = open_channel(number, where);
  if (channel.mode != Mode::kInput || channel.reader.at_end(where)) {
    raise_error(kErrInputPastEnd, where);
  }
  line.clear();
  channel.reader.append_line(line, where);
}

LineReader& channel_line_reader(int number, Here where) {
  Channel& channel = open_channel(number, where);
  if (channel.mode != Mode::kInput) raise_error(kErrBadFileMode, where);
  return channel.reader;
}

void channel_print(int number, std::initializer_list<std::string_view> items, LineEnd end,
                   Here where) {
  Channel& channel = open_channel(number, where);
  if (channel.mode == Mode::kInput) raise_error(kErrBadFileMode, where);
  // A print that fits in the room left, as nearly every one does, is copied in one go; the buffer
  // is written when full exactly as put writes it.
  if (channel.guard == nullptr || channel.noted) {
    std::size_t total = end == LineEnd::kYes ? kLineEnd.size() : 0;
    for (const std::string_view item : items) total += item.size();
    if (total <= kChannelBufferSize - channel.position) {
      char* to = channel.buffer.get() + channel.position;
      for (const std::string_view item : items) {
        if (item.empty()) continue;
        std::memcpy(to, item.data(), item.size());
        to += item.size();
      }
      if (end == LineEnd::kYes) std::memcpy(to, kLineEnd.data(), kLineEnd.size());
      channel.position += total;
      if (channel.position == kChannelBufferSize) flush(channel, where);
      return;
    }
  }
  for (const std::string_view item : items) put(channel, item, where);
  if (end == LineEnd::kYes) put(channel, kLineEnd, where);
}

void sync_written_files(Here where) {
  std::vector<WriteGuard*> guards;
  for (Channel& channel : g_channels) {
    if (channel.guard != nullptr &&
        std::find(guards.begin(), guards.end(), channel.guard) == guards.end()) {
      guards.push_back(channel.guard);
    }
    if (!channel.open || channel.mode == Mode::kInput) continue;
    if (!channel.written && channel.position == 0) continue;
    flush(channel, where);
    written_files_of(channel).add_file(channel.system_name);
    channel.written = false;
  }
  std::vector<std::string> names;
  g_unguarded_written.take(names);
  for (WriteGuard* guard : guards) guard->written_files().take(names);
  if (const CallFailure failed = sync_named_files(names)) raise_error(failed, where);
}

void flush_guarded_channels(const WriteGuard& guard, Here where) {
  for (Channel& channel : g_channels) {
    if (!channel.open || channel.mode == Mode::kInput || channel.guard != &guard) continue;
    if (!channel.written && channel.position == 0) continue;
    flush(channel, where);
    channel.guard->written_files().add_file(channel.system_name);
    channel.written = false;
  }
}

void take_unguarded_written(WrittenFiles& files) { files.take_from(g_unguarded_written); }

bool channel_holds_file(const Text& path) { return is_open_anywhere(path); }

void channel_set_guard(int number, WriteGuard* guard) {
  if (valid_number(number)) g_channels[number].guard = guard;
}

void channels_note_again(const WriteGuard& guard) {
  for (Channel& channel : g_channels) {
    if (channel.guard == &guard) channel.noted = false;
  }
}

void drop_guarded_channels(const WriteGuard& guard) {
  for (Channel& channel : g_channels) {
    if (!channel.open || channel.guard != &guard) continue;
    channel.position = 0;
    channel.written = false;
    system_close(channel.fd);
    channel.open = false;
    channel.fd = -1;
    channel.path.clear();
  }
}

void close_all_channels() {
  std::optional<Failure> first;
  for (Channel& channel : g_channels) {
    if (!channel.open) continue;
    try {
      close_channel(channel, Here::current());
    } catch (const Failure& failure) {
      if (!first) first = failure;
    }
  }
  if (first) throw *first;
}

}  // namespace ketra
