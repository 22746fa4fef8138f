// The path file ketra.pfd, which names the directory of the log archives.
#pragma once

#include "support/text/text.h"

namespace ketra {

// Reads ketra.pfd (or, when it is missing, the one file whose name differs from it in letter
// case alone, such as KETRA.PFD) and returns the log directory, always ending in "\". When the file is missing
// or empty (it is then deleted), or holds no directory line, or the directory it names does not
// exist or is no directory, writes the two message lines and stops the program.
Text read_log_directory();

}  // namespace ketra
