// The process: the processors it may use, how many jobs its open-file limit
// allows, the arguments as it takes them, the standard streams it was
// started with, and its end.
//
// Defined in process_posix.cc on POSIX hosts, process_wasi.cc in the page's
// WASI sandbox and process_windows.cc on Windows, with process_posix_wasi.cc
// for what the first two share and process.cc for what every host does
// alike. The build takes the files of its host.
#pragma once

#include <string>
#include <vector>

// How many processors this process may run on (its CPU affinity), at least 1.
unsigned UsableProcessors();

// How many jobs may run at once when each holds up to `perJob` files open:
// the limit on open files, raised first as far as the system lets this
// process raise it (the soft limit to the hard one), with a few left for
// the standard streams and the program's own; at least 1.
unsigned JobsTheOpenFilesAllow(unsigned perJob);

// The arguments as the program takes them: on Windows, the command line read
// again in UTF-16 and converted to UTF-8 (the vector the C runtime gives holds
// the active code page's bytes, in which a name may not fit), an argument
// that ends in a double quote (which no Windows name holds: the C runtime
// made it of the \" that ends a quoted folder) ending in "\\" instead;
// elsewhere as given. The texts are held in `held`, which the caller keeps
// for as long as it uses them.
struct HeldArguments {
  std::vector<std::string> texts;
  std::vector<char*> vector;  // into `texts`, ended by null
};
void UseHostArguments(int& argc, char**& argv, HeldArguments& held);

// Standard input, output or error that the process was started without
// (closed by `2>&-`, a service manager, a cron line) is opened on the null
// device, standard input for writing only and the other two for reading
// only: no file the program opens can take one of their numbers (a score
// would get the diagnostics), and each use of them fails as it would have,
// so that a score to a closed standard output still ends with a diagnostic
// and status 1. Called first, before anything is opened. Nothing to do on
// Windows, whose C runtime keeps the three numbers whatever it was given,
// and in the page's sandbox.
void HoldStandardDescriptors();

// A score that passes the file size limit (ulimit -f) fails with the
// system's reason ("File too large") rather than end the process with
// SIGXFSZ. Nothing to do on Windows and in the page's sandbox.
void IgnoreFileSizeSignal();

// Ends the process at once with `status`, every stream flushed: the command
// line's end on a condition it cannot come back from. A conversion never
// ends the process (in a build without exceptions it hands its result to
// the handler of library_host.h instead).
[[noreturn]] void EndProcess(int status);
