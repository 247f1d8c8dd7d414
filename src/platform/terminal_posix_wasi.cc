// The terminal on POSIX hosts and in the page's WASI sandbox alike: no
// console of the program's own.

#include "platform/terminal.h"

#include <unistd.h>

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool ConsoleIsOwn() { return false; }

void WaitForKey() {}
