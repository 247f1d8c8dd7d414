// The terminal in the page's WebAssembly sandbox (WASI): nothing to
// measure.

#include "platform/terminal.h"

int TerminalColumns() { return 80; }
