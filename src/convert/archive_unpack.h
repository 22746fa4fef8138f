// Unpacking one archive through the command interpreter and converting its lines.
#pragma once

#include <string_view>

#include "convert/log_converter.h"

namespace ketra {

// Copies the archive from the log directory to ketra.gz, decompresses it into ketra, converts
// that to CR LF line ends in unix2dos.out and passes every line to `converter`, appending each
// command's output to the run log. An archive that yields no data is reported in ketra.err and
// on the console instead.
void process_archive(std::string_view log_directory, std::string_view archive_name,
                     LogConverter& converter);

}  // namespace ketra
