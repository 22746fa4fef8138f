// The work files of an archive's handling, for the work ahead on a thread of its own: each
// operation touches only the file it names, keeps no state of its own and raises nothing, so
// that any thread may call it while the program's thread works with the channels. Names are
// spelt as the program spells them (work_file_names.h).
//
// Each operation returns how it ended, as its failure or none, in the type that its caller
// keeps: a CallFailure (the error number and the cause; empty when done) or a command's outcome
// (kDone when done); what it yields goes to a parameter. One that reports nothing returns
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/errors/error.h"
#include "tools/command_outcome.h"

namespace ketra {

// Reads the whole file `name` into `bytes`. Done, or the read_failure of the open or the read
// that failed; `bytes` is then empty.
CommandOutcome work_file_read(std::string_view name, std::string& bytes);

// Makes `name` an empty file when there is none; a file that exists stays as it is. No failure,
// or the failure (75 where the system's error has no meaning of its own).
CallFailure work_file_create(std::string_view name);

// The length of the file `name` as the system reports it into `bytes` (-1 when it could not be
// had). No failure, or the failure: the file not opened, by its meaning, else 75; no length, 57.
CallFailure work_file_size(std::string_view name, std::int64_t& bytes);

// Appends `bytes` to the file `name` as "copy NAME + ADDITION NAME" appends a file: `name` made
// when missing, a last-byte end mark cut off first, put back to its earlier length when the bytes
// do not all go in. Done, or how it failed (disk full, I/O error), with its errno.
CommandOutcome work_file_append(std::string_view name, std::string_view bytes);

// Removes the work file `name` when it is a regular file or a symbolic link; nothing else is
// touched and nothing is reported.
void work_file_remove(std::string_view name);
// Gives the work file `from` the name `to`, which must be free. No failure, or the failure of
// the refusal (53: none there, or a name on another drive).
CallFailure work_file_rename(std::string_view from, std::string_view to);

// Makes `name` a new, empty directory of the owner's for work files: whatever lies under the
// name is removed first as work_directory_remove removes it, so that nothing in it leads
// elsewhere or is left from before. No failure, or the failure of the call that kept one from
// being had that way.
CallFailure work_directory_make(std::string_view name);
// Removes the directory of work files `name` with the files and links in it; a symbolic link or
// a file under the name is removed itself, never followed. No failure, or the failure of what
// left something under the name (a directory in it, a removal refused).
CallFailure work_directory_remove(std::string_view name);

}  // namespace ketra
