// The file names that the built-in commands and tools give a meaning of their own.
#pragma once

#include <string_view>

namespace ketra {

// As the file that receives a command's output (in any letter case): the device that keeps
// nothing.
inline constexpr std::string_view kNul = "nul";
// The file that unix2dos.exe writes, in the work directory.
inline constexpr std::string_view kUnix2dosOutput = "unix2dos.out";

}  // namespace ketra
