// The run sequence of the program: home directory, catalog, switches, names,
// the two files, the conversion, closing. Defined in entry.cc.
#pragma once

// The whole run: reads the command line, converts, and gives the exit
// status (0). Help and every failure end the process through ExitProcess
// with status 1 instead.
int RunZelk(int argc, char** argv);

// The steps of the run that belong to the entry itself, in their order.
void ComposeNames();  // inName and outName from the positional arguments
void OpenInFile();
void OpenOutFile();
void CloseFiles();

// Everything a conversion leaves behind, back to its start value, so that a
// harness (tests, fuzz targets, benchmarks) can run another conversion in the
// same process: the conversion state and its kept texts, every field of
// RunOptions (the streams are let go, not closed: they belong to the caller).
// The catalog stays loaded.
void ResetForNextConversion();
