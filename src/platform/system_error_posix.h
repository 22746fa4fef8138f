// System errors (errno values) read two ways: as the program's error numbers, and as the short
// English texts that the built-in tools print.
#pragma once

#include <string_view>

#include "platform/error_number.h"

namespace ketra {

// The error number for a system error by its meaning: missing file 53, missing directory 76,
// access denied 75 (a symbolic link refused, ELOOP, too), read-only file system 70, no space 61,
// too many open files 67, name too long 64, I/O error 57, and a few more; `otherwise` for every
// error the table does not name.
ErrorNumber system_error_number(int error, ErrorNumber otherwise);

// A short English text for a system error, as command-line tools print it; fixed texts,
// independent of the locale. "Input/output error" for every error the table does not name.
std::string_view system_error_text(int error);

}  // namespace ketra
