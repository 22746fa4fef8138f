// The built-in stand-in for gzip.exe: decompression of gzip files with ISA-L (codec/).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "codec/gzip_inflate.h"
#include "tools/command_outcome.h"

namespace ketra {

// The block size in which gzip.exe reads its input and writes its output.
inline constexpr std::size_t kGzipBlockSize = std::size_t{1} << 20;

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
