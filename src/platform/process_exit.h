// How the program ends. Fatal conditions end the process at once; a test or
// fuzz harness can install a hook that is called instead of exiting, so that
// it can unwind back to itself (the hook must not return).
//
// Defined in process_exit.cc.
#pragma once

using ExitHook = void (*)(int status);

[[noreturn]] void ExitProcess(int status);
void SetExitHook(ExitHook hook);
