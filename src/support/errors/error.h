// Error numbers, their German texts, and the value that carries a failure to the end of the run.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error_number.h"

namespace ketra {

// What made a failure, beyond its number, for the line that names it on standard error: the
// system call that failed, by the file or directory it was given (as the system was given it)
// and its errno; or, for error 5 with no errno, the command line that passed the limit of 124
// characters. Empty for a failure of the program's own rules.
struct FailureCause {
  std::string name;
  int error = 0;  // the errno; 0 when no system call failed
};

// A failure of a support operation: its error number, the place in the program that called the
// operation, and its cause when the system gave one. Thrown by the support layer, caught once
// where the run ends.
struct Failure {
  ErrorNumber number;
  std::source_location where;
  FailureCause cause{};
};

// A failed system call that is raised later, elsewhere or on another thread: its error number by
// meaning and its cause. Holds no failure when the number is kErrNone.
struct CallFailure {
  ErrorNumber number = kErrNone;
  FailureCause cause{};

  explicit operator bool() const { return number != kErrNone; }
};

// The CallFailure of a system call on `name` that failed with `error`: the error number by its
// meaning (system_error_number), or `otherwise` for an error without one.
CallFailure call_failure(std::string_view name, int error, ErrorNumber otherwise);
// As call_failure, with the error in errno.
CallFailure call_failure(std::string_view name, ErrorNumber otherwise);

// Throws Failure{number, where}. Never returns.
[[noreturn]] void raise_error(ErrorNumber number,
                              std::source_location where = std::source_location::current());
// Throws the failure `failed` (which holds one) for the place `where`. Never returns.
[[noreturn]] void raise_error(const CallFailure& failed,
                              std::source_location where = std::source_location::current());

// Throws the Failure of the system error in errno, met on the file or directory `name` (as the
// system was given it): its number by meaning (system_error_number), or `otherwise` for an
// error without one. Never returns.
[[noreturn]] void raise_system_error(ErrorNumber otherwise, std::string_view name,
                                     std::source_location where = std::source_location::current());

// Throws error 5 for the command line `command`, longer than the limit, which is then named.
// Never returns.
[[noreturn]] void raise_command_too_long(
    std::string_view command, std::source_location where = std::source_location::current());

// The German text of an error number in code page 850, or the text for "no text" when the
// number has none.
std::string_view error_text(int number);
inline std::string_view error_text(ErrorNumber number) {
  return error_text(static_cast<int>(number));
}

// The code location of a call site as the termination message shows it: four hexadecimal digits
// naming the source file, ":", four giving the line.
std::string code_location(const std::source_location& where);

}  // namespace ketra
