// The terminal: whether standard error is one and how wide it is, and the
// console of a program started on one of its own.
//
// Defined in terminal_posix.cc on POSIX hosts, terminal_wasi.cc in the
// page's WASI sandbox and terminal_windows.cc on Windows, with
// terminal_posix_wasi.cc for what the first two share. The build takes the
// files of its host.
#pragma once

// True when standard error is a terminal; its width in columns (80 when the
// terminal does not say).
bool StandardErrorIsTerminal();
int TerminalColumns();

// True when the console that the program writes to is its own, made for it
// alone: on Windows, a program started from Explorer (a double click, or
// files dropped onto it) with its standard input and error on that console;
// a key can be read there and the window closes when the program ends.
// Never elsewhere.
bool ConsoleIsOwn();

// Waits until a key is pressed on the program's own console (ConsoleIsOwn).
void WaitForKey();
