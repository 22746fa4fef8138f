// The built-in stand-in for unix2dos.exe: a copy of a file with every bare LF made CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command_outcome.h"
#include "tools/tool_files.h"

namespace ketra {

// The block size in which unix2dos.exe reads its input.
inline constexpr std::size_t kUnix2dosBlockSize = std::size_t{1} << 20;

// Turns each LF that does not follow a CR into CR LF, over a file given block by block; a CR at
// the end of one block counts for an LF at the start of the next.
class LineEndConverter {
 public:
  // Writes the converted bytes of `in` to `out`, which must have room for 2 * in.size() bytes,
  // and returns how many it wrote.
  std::size_t convert(std::string_view in, char* out);

 private:
  bool after_cr_ = false;
};

enum class ConvertOutcome { kComplete, kReadFailed, kWriteFailed, kInterrupted };

// Converts everything read from `in_fd` into `out_fd`, reading `block_size` bytes at a time. For
// kReadFailed and kWriteFailed, `error` holds the errno.
ConvertOutcome convert_line_ends(int in_fd, int out_fd, std::size_t block_size, int& error);

// Carries out unix2dos.exe with `args`, one file name: converts it into unix2dos.out and appends
// "unix2dos: NAME -> unix2dos.out" CR LF to `console`. When it cannot finish, it appends a
// message instead, leaves no unix2dos.out, and says why: the input not found or not readable,
// the output not written (disk full, I/O error), a break, or a call it refuses (no single name,
// or its own output as the input, which is then left alone). A relative NAME, and unix2dos.out,
// lie in `work_directory` (a system path ending in "/", or empty for the current directory); the
// messages show the names as given.
CommandOutcome run_unix2dos_tool(const std::vector<std::string>& args, std::string& console,
                                 std::string_view work_directory = {});

}  // namespace ketra
