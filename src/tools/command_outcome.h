// How a built-in command ended, as a value for its caller: the text it wrote is for people, and
// nothing of the program reads it back.
#pragma once

#include <cerrno>

namespace ketra {

enum class CommandOutcome {
  kDone,         // everything done; for dir and del, nothing to match is no failure of dir
  kNoSuchFile,   // a file to be read, or a directory to be listed, does not exist
  kCannotRead,   // a file to be read, or a directory to be listed, cannot be opened or read
  kDamaged,      // the input is no gzip data, or a member fails to decompress or its check value
  kTruncated,    // the input ends before a gzip member is complete (an empty input too)
  kDiskFull,     // a file to be written did not take every byte for want of room
  kIoError,      // a file to be created, written or removed was refused, or failed otherwise
  kInterrupted,  // a break request cut the command short
  kRefused,      // not carried out as given: a syntax error, an unknown command or program
};

// The outcome for a file that could not be opened or read, by the system's errno.
inline CommandOutcome read_failure(int error) {
  return error == ENOENT || error == ENOTDIR || error == EISDIR ? CommandOutcome::kNoSuchFile
                                                                : CommandOutcome::kCannotRead;
}

// The outcome for a file that could not be created, written or removed, by the system's errno.
inline CommandOutcome write_failure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? CommandOutcome::kDiskFull
                                                              : CommandOutcome::kIoError;
}

}  // namespace ketra
