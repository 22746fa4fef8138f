// Test helpers for whole runs that a fault of the file layer ends: the run in a forked child with
// the faults armed there, and the termination message that the run must end with.
#pragma once

#include <string>
#include <vector>

#include "platform/error_number.h"
#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra_test {

// A run that faults end: what it shows, the faults armed, and the error the run ends with.
struct FaultEndingCase {
  const char* label;
  std::vector<ketra::Fault> faults;
  ketra::ErrorNumber number;
};

// Runs the program (no arguments) in a forked child of the test with `faults` armed there, in
// the test's working directory under the C locale, standard output and standard error captured
// each on its own.
RunResult run_with_faults(const std::vector<ketra::Fault>& faults);

// The termination message of error `number` as the redirected console shows it, with its code
// location masked as mask_code_locations masks it.
std::string termination_text(ketra::ErrorNumber number);

}  // namespace ketra_test
