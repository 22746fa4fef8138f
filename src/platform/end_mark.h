// The end mark of DOS text files: Ctrl+Z, which DOS programs left as a file's last byte, where it
// ends the file's data. The program's own files may end in one from those days; it is cut off
// before they are appended to, and a reader stops at it.
#pragma once

namespace ketra {

inline constexpr char kEndMark = '\x1A';

}  // namespace ketra
