// Ketra: sorts the lines of gzip-compressed access logs into one file per day.
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "app/usage.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Answered before anything of a run happens: no start-up check, no file, no key wait.
  if (const auto status = ketra::answer_program_option(arguments)) return *status;
  return ketra::ketra_main(arguments);
}
