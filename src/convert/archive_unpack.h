// Unpacking one archive through the command interpreter and converting its lines.
#pragma once

#include <string_view>

#include "convert/log_converter.h"

namespace ketra {

// How process_archive ended for its archive, which tells the caller whether to record it.
enum class ArchiveResult {
  kHandled,     // every line of its converted log went through the converter
  kNoData,      // it decompressed completely to no bytes; reported as without data
  kNotHandled,  // it could not be read or decompressed, or its name is too long for the copy
                // command; reported as not handled, and nothing of it reached a day file
};

// Copies the archive from the log directory to ketra.gz, decompresses it into ketra, converts
// that to CR LF line ends in unix2dos.out and passes every line to `converter`, appending each
// command's output to the run log. An archive that yields no data, or one that cannot be handled,
// is reported in ketra.err and on the console instead. A work file that cannot be written (a
// full disk: 61, an I/O error: 57) ends the run with that error.
ArchiveResult process_archive(std::string_view log_directory, std::string_view archive_name,
                              LogConverter& converter);

}  // namespace ketra
