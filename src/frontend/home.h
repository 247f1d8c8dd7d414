// The program's own name and home directory, and the catalog found there.
// Defined in home.cc.
#pragma once

#include <string>

// From argument 0 and the environment: slashIsSwitch, homeDir, the program
// name (slot 0 of argSlots, programName) and argCount (1).
void ResolveHome(int argc, char** argv);

// Where the catalog is looked for: "zelk.dat" in the directory part of
// homeDir.
std::string CatalogPath();
