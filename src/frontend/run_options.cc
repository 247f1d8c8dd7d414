#include "frontend/run_options.h"

RunOptions options;

// The start values are the member initialisers of RunOptions.
void ResetRunOptions() { options = RunOptions{}; }
