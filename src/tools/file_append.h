// Appending to a file so that it never keeps part of an addition: what the copy command does for
// "copy INTO + ADDITION INTO", and what the work ahead does when it adds a command's output to
// the run log.
#pragma once

#include <functional>
#include <string>

#include "tools/command_outcome.h"

namespace ketra {

// How an append ended.
struct AppendOutcome {
  CommandOutcome outcome = CommandOutcome::kDone;
  bool opened = true;  // false: the file could be neither opened nor made; nothing was written
};

// Writes an addition to the file open on the descriptor it is given, and says how that ended.
using AppendWriter = std::function<CommandOutcome(int fd)>;

// Opens `path` as system_open_for_append does (made when missing, a last-byte end mark cut off,
// every write going to the end), has `write_addition` write to it and closes it. An addition that
// does not end as kDone is cut off again: the file is put back to its earlier length. An open or
// a close that fails gives write_failure of its errno, naming `path`.
AppendOutcome append_or_restore(const std::string& path, const AppendWriter& write_addition);

}  // namespace ketra
