// The process on POSIX hosts and in the page's WASI sandbox alike: the
// arguments are taken as given.

#include "platform/process.h"

void UseHostArguments(int&, char**&, HeldArguments&) {}
