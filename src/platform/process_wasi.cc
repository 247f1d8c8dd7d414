// The process in the page's WebAssembly sandbox (WASI): one process on one
// thread, no limits to raise, no descriptors to hold and no signals.

#include "platform/process.h"

unsigned UsableProcessors() { return 1; }

unsigned JobsTheOpenFilesAllow(unsigned) { return 1; }

void HoldStandardDescriptors() {}

void IgnoreFileSizeSignal() {}
