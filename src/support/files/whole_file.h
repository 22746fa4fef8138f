// A small state file of the program read whole, byte for byte: for a file whose lines must be
// told complete or not, which channel reading cannot show. Such a file is the program's own: a
// symbolic link under its name is not read (error 75). durable_file's cut_to_length cuts one
// back.
#pragma once

#include <string>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

// Reads every byte of the file `name` into `bytes`. False, with `bytes` empty, when there is no
// such file. Other failures raise their error (75 refused, 57 an I/O error, ...).
bool read_whole_file(std::string_view name, std::string& bytes, Here where = Here::current());

}  // namespace ketra
