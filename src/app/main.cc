// Ketra: sorts the lines of gzip-compressed access logs into one file per day.
#include <string>
#include <vector>

#include "app/run_driver.h"

int main(int argc, char** argv) {
  return ketra::ketra_main(std::vector<std::string>(argv + 1, argv + argc));
}
