// The keyboard watch: while the program runs on a terminal, Ctrl+S and Ctrl+P typed there
// become the pause and printer echo requests that statement_check acts on.
#pragma once

#include <string_view>

// The echo that the Ctrl+P request switches.
#include "support/console/printer_echo.h"

namespace ketra {

inline constexpr char kPauseKey = '\x13';        // Ctrl+S
inline constexpr char kPrinterEchoKey = '\x10';  // Ctrl+P

// Starts the watch when standard input is a terminal: what is typed there is read unechoed and
// turned into requests. Only the first call does anything.
void keyboard_watch_start();
// Stops the watch while a command runs, the terminal back in its own settings. Nothing when
// the watch is not on.
void keyboard_watch_suspend();
// Starts the watch again after keyboard_watch_suspend; nothing otherwise.
void keyboard_watch_resume();
// Stops the watch for good and puts the terminal's settings back. Safe at any moment, again;
// before the watch has started, it does nothing.
void keyboard_watch_release();

// Records the requests that the keys of one read make. Not paused: Ctrl+S the pause, Ctrl+P
// the printer echo. Paused: any key ends the pause, Ctrl+P switching the echo too.
void keyboard_watch_take_keys(std::string_view keys);
// Tells the watch whether the program is held in a pause, which changes what keys mean.
void keyboard_watch_set_paused(bool paused);

}  // namespace ketra
