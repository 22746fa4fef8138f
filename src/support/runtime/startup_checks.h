// The checks made before the program's first statement: the support services can be set up,
// and the memory of the run's working buffers can be had.
#pragma once

#include <cstddef>
#include <optional>

#include "support/files/channel.h"
#include "tools/working_memory.h"

namespace ketra {

// The memory of the run's working buffers at their fullest: the buffers of the seven channels
// the run uses, all open at once, and what the largest of its commands needs while it runs.
inline constexpr std::size_t kWorkingMemoryBytes =
    7 * kChannelBufferSize + kCommandWorkingMemoryBytes;

// Installs the signal handling and tests that the working memory can be had. Returns nothing
// when the program can run; otherwise writes its message (line end, text, line end) and returns
// the exit status to end with.
std::optional<int> startup_checks();

}  // namespace ketra
