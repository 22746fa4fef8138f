// The checks made before the program's first statement: the support services can be set up,
// and the memory of the run's working buffers can be had.
#pragma once

#include <cstddef>
#include <optional>

namespace ketra {

// The memory that the run's working buffers need together.
inline constexpr std::size_t kWorkingMemoryBytes = std::size_t{8} << 20;

// Installs the signal handling and tests that the working memory can be had. Returns nothing
// when the program can run; otherwise writes its message (line end, text, line end) and returns
// the exit status to end with.
std::optional<int> startup_checks();

}  // namespace ketra
