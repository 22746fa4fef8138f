// Test helpers: whether this machine has what some tests need (a tracer, a terminal multiplexer,
// a full device, pseudo-terminals). Each probe tries the thing for real, once per test binary.
#pragma once

#include <optional>
#include <string>

namespace ketra_test {

// Why strace cannot be used here (not installed, or it cannot trace `true`, e.g. because
// ptrace is refused); nothing when it can.
std::optional<std::string> strace_unavailable();

// Why tmux cannot be used here (not installed, or its server does not start); nothing when it
// can.
std::optional<std::string> tmux_unavailable();

// Why /dev/full cannot stand for a full disk here (missing, or a write to it does not fail
// with ENOSPC); nothing when it can.
std::optional<std::string> full_device_unavailable();

// Why no pseudo-terminal can be had here (openpty fails); nothing when one can.
std::optional<std::string> pseudo_terminal_unavailable();

// Why the checking tool `program` cannot be used here: it does not start when asked for its
// version with `version_argument` (not installed; Debian's package `package` has it). Nothing
// when it can.
std::optional<std::string> tool_unavailable(const std::string& program,
                                            const std::string& version_argument,
                                            const std::string& package);

}  // namespace ketra_test
