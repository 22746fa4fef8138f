// The start-up checks.
#include "support/runtime/startup_checks.h"

#include <cstdlib>
#include <string_view>

#include "platform/keyboard_posix.h"
#include "platform/signals_posix.h"
#include "support/console/console.h"
#include "support/errors/error.h"
#include "support/runtime/ending.h"

namespace ketra {
namespace {

constexpr std::string_view kInitialisationFailed = "Fehler w\x84hrend der Laufzeitinitialisierung";

int startup_failure(std::string_view cp850_text) {
  console().line_end();
  console().print_message(cp850_text);
  console().line_end();
  return static_cast<int>(ExitStatus::kStartupFailure);
}

// Requests the whole amount as one block and frees it at once, so this is a test and not a
// reservation. Freeing a null pointer does nothing, so the failed case needs no branch.
bool working_memory_available() {
  // Stored through a volatile pointer, so that the request is really made.
  void* volatile block = std::malloc(kWorkingMemoryBytes);
  const bool available = block != nullptr;
  std::free(block);
  return available;
}

}  // namespace

std::optional<int> startup_checks() {
  // The first step that fails skips the ones after it, and the steps already done are not undone.
  // Memory is tried only once all three have succeeded.
  if (!install_break_signals() || !ignore_broken_pipe() ||
      !install_terminal_guards(keyboard_mode_give_back, keyboard_mode_take_again)) {
    return startup_failure(kInitialisationFailed);
  }
  if (!working_memory_available()) return startup_failure(error_text(kErrOutOfMemory));
  return std::nullopt;
}

}  // namespace ketra
