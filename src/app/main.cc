// Ketra: sorts the lines of gzip-compressed access logs into one file per day.
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "app/usage.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Options are answered before anything of a run happens: no start-up check, no file, no key
  // wait.
  const ketra::ProgramCall call = ketra::read_program_call(arguments);
  if (call.answered_status) return *call.answered_status;
  return ketra::ketra_main(call.mask_words);
}
