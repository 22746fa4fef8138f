// The printer echo.
#include "support/console/printer_echo.h"

#include <string_view>
#include <utility>

#include "platform/keyboard_posix.h"
#include "platform/terminal_posix.h"
#include "support/console/console.h"

namespace ketra {
namespace {

// Switches the printer descriptor and the console's echo callback together; g_printer_fd alone
// records whether the echo is on.
std::string g_printer_device = "/dev/lp0";
// The open printer while the echo is on, else -1.
int g_printer_fd = -1;

}  // namespace

void printer_echo_switch() {
  if (g_printer_fd >= 0) {
    // The callback goes first, because it holds the descriptor and must not write to it once
    // closed.
    console().set_printer_echo(nullptr);
    printer_close(g_printer_fd);
    g_printer_fd = -1;
    return;
  }
  g_printer_fd = printer_open(g_printer_device.c_str());
  if (g_printer_fd < 0) return;
  // The copy ties the callback to this descriptor, whatever g_printer_fd holds later.
  const int fd = g_printer_fd;
  console().set_printer_echo([fd](std::string_view bytes) { write_all(fd, bytes); });
}

bool printer_echo_on() { return g_printer_fd >= 0; }

void set_printer_device_for_tests(std::string path) { g_printer_device = std::move(path); }

}  // namespace ketra
