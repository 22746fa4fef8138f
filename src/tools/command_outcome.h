// How a built-in command ended, as a value for its caller: the text it wrote is for people, and
// nothing of the program reads it back.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace ketra {

struct CommandOutcome {
  enum Kind {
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

  // An outcome that no system call's failure explains; implicit, so that a kind stands for it.
  CommandOutcome(Kind how = kDone) : kind(how) {}
  // The outcome of a system call on `path` (as the system was given it) that failed with
  // `system_error`.
  CommandOutcome(Kind how, int system_error, std::string path)
      : kind(how), error(system_error), name(std::move(path)) {}

  bool operator==(Kind other) const { return kind == other; }

  Kind kind;
  int error = 0;     // the errno of the call that failed; 0 when none did
  std::string name;  // the file or directory that call was given
};

// The outcome for a file or directory `name` that could not be opened or read, by the system's
// errno.
inline CommandOutcome read_failure(int error, std::string_view name) {
  const bool missing = error == ENOENT || error == ENOTDIR || error == EISDIR;
  return {missing ? CommandOutcome::kNoSuchFile : CommandOutcome::kCannotRead, error,
          std::string(name)};
}

// The outcome for a file `name` that could not be created, written or removed, by the system's
// errno; the errno tells its error number (a full disk, access refused, a read-only file system,
// an I/O error) to the caller that ends the run with it.
inline CommandOutcome write_failure(int error, std::string_view name) {
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  return {full ? CommandOutcome::kDiskFull : CommandOutcome::kIoError, error, std::string(name)};
}

}  // namespace ketra
