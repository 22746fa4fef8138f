// Error numbers, their German texts, and the value that carries a failure to the end of the run.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace ketra {

// The error numbers that the support operations raise.
enum ErrorNumber : int {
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

// A failure of a support operation: its error number and the place in the program that called
// the operation. Thrown by the support layer, caught once where the run ends.
struct Failure {
  int number;
  std::source_location where;
};

// Throws Failure{number, where}. Never returns.
[[noreturn]] void raise_error(int number,
                              std::source_location where = std::source_location::current());

// The German text of an error number in code page 850, or the text for "no text" when the
// number has none.
std::string_view error_text(int number);

// The code location of a call site as the termination message shows it: four hexadecimal digits
// naming the source file, ":", four giving the line.
std::string code_location(const std::source_location& where);

}  // namespace ketra
