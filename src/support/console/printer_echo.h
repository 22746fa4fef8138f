// The printer echo: while it is on, every byte that the console shows on a terminal is also
// written to the printer.
#pragma once

#include <string>

namespace ketra {

// Switches the printer echo of the console over; it stays off when the printer cannot be
// opened.
void printer_echo_switch();
// Whether the console is being echoed to the printer.
bool printer_echo_on();
// Replaces the printer device (/dev/lp0) for the echoes switched on from now on; for tests.
void set_printer_device_for_tests(std::string path);

}  // namespace ketra
