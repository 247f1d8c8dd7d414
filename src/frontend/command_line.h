// The switches and positional arguments. Defined in command_line.cc.
#pragma once

// Arguments 1 to argc - 1: the option flags, outName (-O) and the positional
// slots 1 and 2; "--" makes every later argument positional. May end the run
// through PrintHelp (-?, --help), PrintVersion (--version), ErrOption or
// ErrOverArg.
void ParseOptions(int argc, char** argv);
