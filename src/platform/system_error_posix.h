// System errors (errno values) read three ways: as the program's error numbers, as the short
// English texts that the built-in tools print, and as the system's own text for people.
#pragma once

#include <string>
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

// The system's own text for a system error, as strerror gives it in the language of the
// environment's locale (LC_ALL, LC_MESSAGES, LANG), in UTF-8 (ASCII where no UTF-8 locale can be
// had). The process's locale is not touched.
std::string system_error_reason(int error);

}  // namespace ketra
