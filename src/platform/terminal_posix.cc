// The terminal on POSIX hosts: its width. What they share with the page's
// WASI sandbox is in terminal_posix_wasi.cc.

#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}
