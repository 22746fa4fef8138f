// Error numbers, their German texts, and the value that carries a failure to the end of the run.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error_number.h"

namespace ketra {

// A failure of a support operation: its error number and the place in the program that called
// the operation. Thrown by the support layer, caught once where the run ends.
struct Failure {
  ErrorNumber number;
  std::source_location where;
};

// Throws Failure{number, where}. Never returns.
[[noreturn]] void raise_error(ErrorNumber number,
                              std::source_location where = std::source_location::current());

// Throws the Failure of the system error in errno, by its meaning (system_error_number), or
// `otherwise` for an error without one. Never returns.
[[noreturn]] void raise_system_error(ErrorNumber otherwise,
                                     std::source_location where = std::source_location::current());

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
