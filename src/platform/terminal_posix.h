// The terminal and the standard handles: device tests, whole writes, the key wait.
#pragma once

#include <string_view>

namespace ketra {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Whether the descriptor is a terminal.
bool is_terminal(int fd);
// Writes all bytes to fd, retrying short writes; gives up silently when the descriptor fails.
void write_all(int fd, std::string_view bytes);
// Throws away the keys typed on the terminal fd and not yet read.
void discard_typeahead(int fd);
// Waits for one key press on the terminal fd, read without echo and without line editing. The
// keys typed during the first `pause_ms` milliseconds, and before, are thrown away unshown.
void wait_for_key(int fd, int pause_ms);

}  // namespace ketra
