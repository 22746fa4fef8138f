// What is read of a file to know it without reading it whole: its size with its first and last
// bytes, and its modification time. The openings and reads ask the call hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ketra {

// The size of the regular file `path` and its first `head_size` bytes (all of them when it is
// shorter) and last `tail_size` bytes (fewer when shorter), read with one opening, at most two
// reads and without following a symbolic link under the name. False with errno set when the file
// cannot be opened, is no regular file (EISDIR, EINVAL) or cannot be read whole there.
bool system_read_head_and_tail(const std::string& path, std::size_t head_size,
                               std::size_t tail_size, std::int64_t& size, std::string& head,
                               std::string& tail);

// The modification time of the regular file `path` (symbolic links followed) in whole seconds
// since 1970. False with errno set when it cannot be had or `path` is no regular file (EINVAL).
bool system_modification_time(const std::string& path, std::int64_t& seconds);

}  // namespace ketra
