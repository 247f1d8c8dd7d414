// The switches and positional arguments. Defined in command_line.cc.
#pragma once

#include <cstdint>

// Arguments 1 to argc - 1: the option flags, outName (-O) and the positional
// slots 1 and 2; "--" makes every later argument positional. The switches of
// a collection run (--each, -j/--jobs, --max-score) and every name go to
// collectionOptions (collection.h); with --each any number of names is
// taken. May end the run through PrintHelp (-?, --help), PrintVersion
// (--version), ErrOption or ErrOverArg.
void ParseOptions(int argc, char** argv);

// A size for --max-score: decimal digits, then optionally K, M, G or T
// (any case, powers of 1024, each may be followed by "B" or "iB"). False when
// `text` is anything else or too large for 64 bits.
bool ReadSize(const char* text, uint64_t& bytes);
