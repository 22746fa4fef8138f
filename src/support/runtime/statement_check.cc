// Acting on the recorded requests: the watch's start, the printer echo, the pause, the break.
#include "support/runtime/statement_check.h"

#include "platform/signals_posix.h"
#include "platform/terminal_posix.h"
#include "support/runtime/ending.h"
#include "support/console/keyboard_watch.h"
#include "support/console/printer_echo.h"

namespace ketra {
namespace {

std::int64_t* g_check_counter = nullptr;

[[noreturn]] void take_break() {
  // The watch stops first, so that the key wait of the ending gets its key.
  keyboard_watch_release();
  if (is_terminal(kStandardInput)) discard_typeahead(kStandardInput);
  throw BreakEnding{};
}

}  // namespace

void count_statement_checks(std::int64_t* counter) {
  g_check_counter = counter;
  if (counter != nullptr) g_pending_requests.fetch_or(kRequestStartWatch);
}

void take_requests() {
  if (g_check_counter != nullptr) ++*g_check_counter;
  bool paused = false;
  for (;;) {
    unsigned pending = g_pending_requests.exchange(0);
    if ((pending & kRequestStartWatch) != 0) keyboard_watch_start();
    // A break while held ends the pause, not the run.
    if (paused && (pending & kRequestBreak) != 0) {
      pending = (pending & ~static_cast<unsigned>(kRequestBreak)) | kRequestPause;
    }
    if ((pending & kRequestPrinterEcho) != 0) printer_echo_switch();
    if ((pending & kRequestPause) != 0) {
      paused = !paused;
      keyboard_watch_set_paused(paused);
    }
    if ((pending & (kRequestBreak | kRequestTerminate)) != 0) take_break();
    if (!paused) break;
    wait_for_request();
  }
  // While counting, the start request stays pending (it does nothing once the watch has
  // started), so that every check comes here.
  if (g_check_counter != nullptr) g_pending_requests.fetch_or(kRequestStartWatch);
}

}  // namespace ketra
