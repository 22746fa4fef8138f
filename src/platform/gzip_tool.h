// The built-in stand-in for gzip.exe: decompression of gzip files with ISA-L.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_outcome.h"

namespace ketra {

// The block size in which gzip.exe reads its input and writes its output.
inline constexpr std::size_t kGzipBlockSize = std::size_t{1} << 20;

enum class InflateOutcome {
  kComplete,         // every member decompressed, nothing after the last one
  kTrailingGarbage,  // complete, followed by bytes that do not begin a member; they are ignored
  kNotGzip,          // the input does not begin with a gzip member
  kTruncated,        // a member began and the input ended before it was complete
  kCorrupt,          // a member holds data that does not decompress, or fails its check
  kReadFailed,       // the system could not read the input
  kWriteFailed,      // the system could not write the output
  kInterrupted,      // a break was requested
};

// Decompresses every gzip member read from `in_fd` into `out_fd`, moving `block_size` bytes (two
// at least) at a time, and says how it ended. For kReadFailed and kWriteFailed, `error` holds the
// errno.
InflateOutcome gzip_inflate(int in_fd, int out_fd, std::size_t block_size, int& error);

// Carries out gzip.exe with `args`, its options and then its file names. With -d, each NAME.gz
// (or NAME ending in ".gz") is decompressed into NAME, stored names and times ignored; after a
// complete decompression the input is removed; otherwise no output is left and the input stays.
// Messages, each ended by CR LF, are appended to `console`; success prints nothing. Says how it
// ended: damaged for input that is no gzip data or fails to decompress, truncated for input that
// ends inside a member; refused for an unknown option or no -d or no name. Relative names lie in
// `work_directory` (a system path ending in "/", or empty for the current directory); messages
// show them as given.
CommandOutcome run_gzip_tool(const std::vector<std::string>& args, std::string& console,
                             std::string_view work_directory = {});

}  // namespace ketra
