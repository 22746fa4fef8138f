// The keyboard watch.
#include "support/console/keyboard_watch.h"

#include <atomic>

#include "platform/keyboard_posix.h"
#include "platform/requests.h"
#include "platform/signals_posix.h"
#include "platform/terminal_posix.h"

namespace ketra {
namespace {

// The watch starts at most once; after its release at the end of the run it stays off.
enum class WatchState { kNotStarted, kNoTerminal, kOn, kSuspended, kReleased };

WatchState g_state = WatchState::kNotStarted;
// Read by the reader thread for every key, written by statement_check.
std::atomic<bool> g_paused{false};

void start_watching() {
  keyboard_mode_begin(kStandardInput);
  key_reader_start(kStandardInput, keyboard_watch_take_keys);
}

void stop_watching() {
  key_reader_stop();
  keyboard_mode_end();
}

}  // namespace

void keyboard_watch_start() {
  if (g_state != WatchState::kNotStarted) return;
  if (!is_terminal(kStandardInput)) {
    g_state = WatchState::kNoTerminal;
    return;
  }
  start_watching();
  g_state = WatchState::kOn;
}

void keyboard_watch_suspend() {
  if (g_state != WatchState::kOn) return;
  stop_watching();
  g_state = WatchState::kSuspended;
}

void keyboard_watch_resume() {
  if (g_state != WatchState::kSuspended) return;
  start_watching();
  g_state = WatchState::kOn;
}

void keyboard_watch_release() {
  if (g_state == WatchState::kOn) stop_watching();
  if (g_state == WatchState::kOn || g_state == WatchState::kSuspended) {
    g_state = WatchState::kReleased;
  }
}

void keyboard_watch_take_keys(std::string_view keys) {
  const bool paused = g_paused.load();
  unsigned requests = 0;
  for (const char key : keys) {
    if (key == kPrinterEchoKey) requests |= kRequestPrinterEcho;
    if (paused || key == kPauseKey) requests |= kRequestPause;
  }
  if (requests != 0) post_request(requests);
}

void keyboard_watch_set_paused(bool paused) {
  g_paused.store(paused);
  // While held, Ctrl+C is a key that ends the pause and goes nowhere else; not even to the
  // other programs of a pipeline on the same terminal.
  keyboard_mode_interrupt_as_key(paused);
}

}  // namespace ketra
