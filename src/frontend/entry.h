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
void ConvertInput();  // the conversion of the input into the score (zelk::Convert)
void CloseFiles();
