// The run: the home and the catalog, the invocation, the plan, its jobs,
// and what is printed at the end. Defined in run.cc.
#pragma once

// The whole run: gives the exit status (0 after a complete conversion, 1
// after the help or any failure, 130 for a collection run stopped by a
// signal). Only this function and what it calls at its end print a
// diagnostic; nothing in the run ends the process.
int RunZelk(int argc, char** argv);
