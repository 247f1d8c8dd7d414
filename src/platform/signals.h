// The signals that stop a run: Ctrl-C, kill, a closed terminal.
//
// Defined in signals_posix.cc on POSIX hosts, signals_windows.cc on Windows
// and signals_wasi.cc in the page's WASI sandbox, which has none. The build
// takes the file of its host.
#pragma once

// From here on, SIGINT, SIGTERM, SIGHUP and SIGPIPE (Ctrl-C, kill, a
// closed terminal, a reader of standard error that went away) only set the
// flag that InterruptRequested() reads, the first time; a second signal of
// the same kind ends the process as usual. SIGXFSZ is ignored: a score that
// passes the file size limit fails with the system's reason, and the run
// goes on. On Windows: Ctrl-C, Ctrl-Break and the console's closing.
void CatchInterrupts();
bool InterruptRequested();
