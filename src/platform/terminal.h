// Keys from standard input, or from the controlling terminal when standard
// input carries the data. On a terminal each key read runs in raw input
// mode (no line editing, no echo, no CR to NL) and restores the settings
// before it returns; output processing and Ctrl-C stay as they were. The
// settings found at start are put back on every way out, signals included.
#ifndef FENWIX_PLATFORM_TERMINAL_H_
#define FENWIX_PLATFORM_TERMINAL_H_

#include <cstdint>

namespace fenwix {

// Saves the terminal's settings and takes Ctrl-Z on a terminal, leaving
// the shell a sane terminal while the program is stopped (unless Ctrl-Z
// was ignored at start). Call once, before the first key read.
void startTerminal();

// Keys come from the controlling terminal (/dev/tty) from now on, because
// standard input carries the data; with no controlling terminal the
// keyboard is at its end. The settings put back on every way out are then
// those of that terminal.
void takeKeysFromControllingTerminal();

// Puts the settings found at start back, if a key read changed them.
void restoreTerminal();

// The same, from the handler of a signal that ends the run: only in the
// foreground (a background job would be stopped by SIGTTOU instead).
void restoreTerminalFromHandler();

// True when standard input is a terminal that sends UTF-8.
bool terminalSendsUtf8();

// One key: Enter and line feed give 13, DEL and ^H give 8, escape, the end
// of the input and a read error give 27. On a terminal Ctrl-D gives 27 too,
// and the escape sequence of a cursor or function key is swallowed whole.
std::uint8_t readTerminalKey();

// True when the last key read gave escape because the keyboard is at its
// end or failed: not for escape or Ctrl-D typed.
bool lastKeyFoundTheEnd();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_TERMINAL_H_
