// The terminal settings under which typed bytes arrive as keys: the one place where the
// terminal's line editing and echo are switched off.
#pragma once

#include <termios.h>

namespace ketra {

// `current` changed so that each typed byte arrives at once, unechoed and unedited; with
// `flow_keys`, Ctrl+S and Ctrl+Q arrive as keys too instead of holding the output. Signals and
// output processing stay as they are. Pure, so async-signal-safe.
inline termios key_settings(const termios& current, bool flow_keys) {
  termios keys = current;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  if (flow_keys) keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

}  // namespace ketra
