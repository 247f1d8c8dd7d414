// How the program ends. The command line ends the process at once on a
// fatal condition; a conversion never does, except in a build without
// exceptions, where it cannot unwind back to its caller and hands its result
// to the handler the command line installed.
//
// Defined in process_exit.cc.
#pragma once

#include "zelk/zelk.h"

// A test of the command line's own diagnostics can install a hook that is
// called instead of exiting, so that it can unwind back to itself (the hook
// must not return).
using ExitHook = void (*)(int status);

[[noreturn]] void ExitProcess(int status);
void SetExitHook(ExitHook hook);

// Called with the result of a conversion that ended early in a build
// without exceptions (the WebAssembly one), and the context given with it;
// must not return. Unset, the process aborts.
using UnwindlessEnd = void (*)(const zelk::Result& result, const void* context);
void SetUnwindlessEnd(UnwindlessEnd end, const void* context);
[[noreturn]] void EndWithoutUnwinding(const zelk::Result& result);
