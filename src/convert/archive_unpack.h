// Unpacking one archive through the command interpreter and converting its lines.
#pragma once

#include <string_view>

#include "convert/archive_prefetch.h"
#include "convert/log_converter.h"
#include "support/text/text.h"

namespace ketra {

// How process_archive ended for its archive, which tells the caller whether to record it.
enum class ArchiveResult {
  kHandled,     // every line of its converted log went through the converter
  kNoData,      // it decompressed completely to no bytes; reported as without data
  kNotHandled,  // it could not be read or decompressed, or its name is too long for the copy
                // command; reported as not handled, and nothing of it reached a day file
};

// What process_archive did with its archive.
struct ProcessedArchive {
  ArchiveResult result = ArchiveResult::kNotHandled;
  // The fingerprint of the bytes that the archive's copy took (PreparedArchive's
  // copied_fingerprint): what records the archive in ketra.fpr. Empty when none.
  Text copied_fingerprint;
};

// Handles the archive `archive_name`, whose copy to ketra.gz, decompression into ketra and
// conversion to CR LF line ends in unix2dos.out `prefetch` was started on: appends each command's
// capture to the run log in order, then passes every line to `converter`. An archive that yields
// no data, or one that cannot be handled, is reported in ketra.err and on the console instead. A
// work file that cannot be written (a full disk: 61, an I/O error: 57) ends the run with that
// error. Once the archive no longer needs its work files under their names (its converted log
// open, or its outcome known), `prefetch` goes on with the archives after it unless
// `next_archive` is null or the run ends here. The work files are the slot's of `prefetch` that
// the archive was worked on in.
ProcessedArchive process_archive(ArchivePrefetch& prefetch, std::string_view archive_name,
                                 const Text* next_archive, LogConverter& converter);

}  // namespace ketra
