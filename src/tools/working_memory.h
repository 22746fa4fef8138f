// The working memory that the built-in commands need at their fullest, for the start-up check
// that a run can have it.
#pragma once

#include <algorithm>
#include <cstddef>

#include "codec/gzip_inflate.h"
#include "tools/gzip_tool.h"
#include "tools/unix2dos_tool.h"

namespace ketra {

// The block in which the copy command moves the bytes that the kernel does not copy by itself.
inline constexpr std::size_t kCopyCommandBlockSize = std::size_t{1} << 20;

// unix2dos.exe: one input block, and the background writer's two blocks, each with room for a
// whole block of CR LF pairs.
inline constexpr std::size_t kUnix2dosWorkingMemory =
    kUnix2dosBlockSize + 2 * (2 * kUnix2dosBlockSize);
// gzip.exe: one input block, the background writer's two output blocks, and ISA-L's state.
inline constexpr std::size_t kGzipWorkingMemory = 3 * kGzipBlockSize + kInflateStateBytes;
// copy: one block.
inline constexpr std::size_t kCopyWorkingMemory = kCopyCommandBlockSize;

// The largest of the commands' needs: the interpreter carries out one command at a time.
inline constexpr std::size_t kCommandWorkingMemoryBytes =
    std::max({kUnix2dosWorkingMemory, kGzipWorkingMemory, kCopyWorkingMemory});

}  // namespace ketra
