// The error numbers that the program's operations raise, named by meaning; the system layer maps
// its failures onto them, the support layer raises them.
#pragma once

namespace ketra {

// The error numbers that the support operations raise. A number of its own type: it turns into
// an int (the number shown, the status of a child) only where a cast says so.
enum class ErrorNumber : int {
  kErrNone = 0,  // no failure
  kErrIllegalCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrSubscript = 9,
  kErrDuplicateDefinition = 10,
  kErrOutOfStringSpace = 14,
  kErrDeviceFault = 25,
  kErrInternal = 51,
  kErrBadFileNameOrNumber = 52,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrFileAlreadyOpen = 55,
  kErrDeviceIo = 57,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrBadRecordNumber = 63,
  kErrBadFileName = 64,
  kErrTooManyFiles = 67,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrDiskNotReady = 71,
  kErrDiskMedia = 72,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
  // Texts kept apart from the numbers of operations.
  kErrStringSpaceCorrupt = 1001,
  kErrOutOfStackSpace = 1002,
};
using enum ErrorNumber;

}  // namespace ketra
