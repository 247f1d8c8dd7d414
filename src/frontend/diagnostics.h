// Help, open notices and the fatal diagnostics: every way the program tells
// the user something, and every way a run ends before its time. Defined in
// diagnostics.cc.
//
// A conversion that ends early gives its diagnostic back as a result
// (zelk/zelk.h); EndRun prints it as the front end's own are printed.
#pragma once

#include "zelk/zelk.h"

// The fatal diagnostics. Each writes its catalog text to standard error as a
// format with the program name first and its own arguments after it, then
// ends the process with exit status 1. A file is shown by the name this host
// knows it by ("/" between components, see platform/host_files.h), in every
// diagnostic and notice alike.
[[noreturn]] void ErrOption(const char* argument);            // MSG_ZELK_C_ERR_OPTION, then the program name again
// MSG_ZELK_C_ERR_OPTIONVALUE: a switch typed alone, its value as the next
// argument ("-M 3"): the switch twice, then the value. A catalog without the
// key gives ErrOption(switchArgument).
[[noreturn]] void ErrOptionValue(const char* switchArgument, const char* value);
[[noreturn]] void ErrOverArg(const char* argument);           // MSG_ZELK_C_ERR_OVERARG
// Which file an open diagnostic is about.
enum class FileRole { kInput, kOutput };
// MSG_ZELK_C_ERR_INFILEOPEN or MSG_ZELK_C_ERR_OUTFILEOPEN, and where the
// catalog lacks that key MSG_ZELK_C_ERR_FILEOPEN: the path, then the reason
// (the system's text, or the catalog's for a refusal).
[[noreturn]] void ErrFileOpen(FileRole role, const char* path, const char* reason);
// MSG_ZELK_C_ERR_INFILEOPEN_NOEXT: the input `path` ("song.mid") could not be
// opened, but `bareName` ("song", the name as typed) is a file: the path, the
// reason, then the bare name twice. A catalog without the key gives
// ErrFileOpen(FileRole::kInput, path, reason).
[[noreturn]] void ErrInFileOpenBare(const char* path, const char* reason, const char* bareName);
// MSG_ZELK_C_ERR_FILEWRITE: the score's name, then the reason (the system's
// text).
[[noreturn]] void ErrFileWrite(const char* path, const char* reason);
// MSG_ZELK_C_ERR_SCORELIMIT: the input whose score passed --max-score, and
// the limit as text.
[[noreturn]] void ErrScoreLimit(const char* path, const char* limit);
[[noreturn]] void ErrMemory(const char* operation);           // MSG_ZELK_C_ERR_MEMORY
[[noreturn]] void ErrOther(const char* path, const char* detail);  // MSG_ZELK_C_ERR_OTHER
// The diagnostic of a conversion that did not end well, as the others, and
// exit status 1.
[[noreturn]] void EndRun(const zelk::Result& result);

// The banner and the help on standard output, then `status` (1 for -? and
// for a command line without a file name, 0 for --help).
[[noreturn]] void PrintHelp(int status = 1);
// The program name and ZELK_VERSION, then the banner, on standard output;
// exit status 0.
[[noreturn]] void PrintVersion();

// An open notice (-V) on standard error: the catalog text of `key` with
// `path` as its one argument. The run goes on.
void PrintOpenNotice(const char* key, const char* path);
