// The keyboard of a terminal and the printer port: key mode (no echo, no line editing), a
// reader thread that hands on what is typed, and the printer device.
#pragma once

#include <string_view>

namespace ketra {

// Puts terminal `fd` into key mode, now when the process holds the terminal's foreground, else
// when keyboard_mode_take_again finds it there: typed bytes arrive at once and unechoed, Ctrl+S
// and Ctrl+Q are keys; Ctrl+C, Ctrl+Z and output processing keep working. False when `fd` is
// no terminal or key mode cannot be set now.
bool keyboard_mode_begin(int fd);
// Puts back the settings that key mode replaced and ends key mode. Nothing when it is off.
void keyboard_mode_end();
// Puts back the replaced settings but keeps key mode wanted, for a stop or a fatal signal.
// Async-signal-safe.
void keyboard_mode_give_back();
// Sets key mode again after keyboard_mode_give_back when it is wanted and the process holds
// the terminal's foreground. Async-signal-safe.
void keyboard_mode_take_again();

// While `as_key`, Ctrl+C in key mode is typed as a key (byte 3) instead of interrupting every
// program of the terminal's foreground; off puts the terminal's own interrupt key back.
// Nothing when key mode is not applied.
void keyboard_mode_interrupt_as_key(bool as_key);

// What the reader thread hands on: the bytes of one read, typed as one key or close together.
using KeyHandler = void (*)(std::string_view keys);

// Starts a thread that reads what is typed on terminal `fd` while the process holds its
// foreground and hands it to `handler`; the thread receives no signals. False when it cannot
// start. One reader at a time: a running one is stopped first.
bool key_reader_start(int fd, KeyHandler handler);
// Stops the reader thread and waits for it to end; bytes it has not read stay with the
// terminal. Nothing when none runs.
void key_reader_stop();

// Opens the printer device `path` for writing, without creating it. Returns the descriptor,
// or -1 when it cannot be opened.
int printer_open(const char* path);
// Closes a descriptor from printer_open; nothing for -1.
void printer_close(int fd);

}  // namespace ketra
