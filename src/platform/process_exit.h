// How the program ends. The command line ends the process at once on a
// fatal condition; a conversion never does (in a build without exceptions it
// hands its result to the handler of library_host.h instead).
//
// Defined in process_exit.cc.
#pragma once

// A test of the command line's own diagnostics can install a hook that is
// called instead of exiting, so that it can unwind back to itself (the hook
// must not return).
using ExitHook = void (*)(int status);

[[noreturn]] void ExitProcess(int status);
void SetExitHook(ExitHook hook);

