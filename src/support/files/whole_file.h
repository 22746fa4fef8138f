// A small state file of the program read whole, byte for byte, and cut back to a length: for a
// file whose lines must be told complete or not, which channel reading cannot show. Such a file
// is the program's own: a symbolic link under its name is neither read nor cut (error 75).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

// Reads every byte of the file `name` into `bytes`. False, with `bytes` empty, when there is no
// such file. Other failures raise their error (75 refused, 57 an I/O error, ...).
bool read_whole_file(std::string_view name, std::string& bytes, Here where = Here::current());

// Cuts the file `name` to its first `length` bytes; a file no longer than that stays as it is.
// Failures raise their error (53 when it is missing, 70, 75, 57, ...).
void cut_file(std::string_view name, std::int64_t length, Here where = Here::current());

}  // namespace ketra
