// The requests that signal handlers and the keyboard watch record at any moment, to be acted on
// between statements. Lock-free atomics, safe to set from a signal handler.
#pragma once

#include <atomic>

namespace ketra {

enum Request : unsigned {
  kRequestStartWatch = 1u << 0,  // set at start-up: the first check starts the keyboard watch
  kRequestBreak = 1u << 1,      // Ctrl+C: while paused it only ends the pause
  kRequestPause = 1u << 2,
  kRequestPrinterEcho = 1u << 3,
  kRequestTerminate = 1u << 4,  // SIGTERM, SIGHUP: a break that a pause does not hold back
};

inline std::atomic<unsigned> g_pending_requests{0};

// Whether a break has been requested and not yet acted on; built-in commands poll it to stop.
inline bool break_requested() {
  return (g_pending_requests.load(std::memory_order_relaxed) &
          (kRequestBreak | kRequestTerminate)) != 0;
}

}  // namespace ketra
