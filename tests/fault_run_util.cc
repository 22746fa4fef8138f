// Whole runs that a fault ends.
#include "fault_run_util.h"

#include <cstdlib>

#include "app/run_driver.h"
#include "support/errors/error.h"

namespace ketra_test {

RunResult run_with_faults(const std::vector<ketra::Fault>& faults) {
  return run_child({.body =
                        [&faults] {
                          setenv("LC_ALL", "C", 1);
                          // Armed inside the child's body, so the faults exist in the child alone
                          // and the test has none to clear; this must come before ketra_main,
                          // whose calls are to meet them.
                          for (const ketra::Fault& fault : faults) ketra::arm_fault(fault);
                          return ketra::ketra_main({});
                        },
                    .error = Stream::kErrorPipe});
}

std::string termination_text(ketra::ErrorNumber number) {
  // Only the error's text varies between cases; the rest is fixed.
  return "\r\n" + std::string(ketra::error_text(number)) +
         " in Zeile Keine Zeilennummer in Modul KETRA    an Adresse XXXX:XXXX\r\n";
}

}  // namespace ketra_test
