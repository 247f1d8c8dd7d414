// Converting a collection in one process: the jobs of a plan on as many
// threads as the process may use, each score written whole or not at all,
// the ends reported in the order of the files, the progress line and the
// summary. Defined in collection.cc.
#pragma once

#include "frontend/invocation.h"
#include "job/plan.h"
#include "platform/library_host.h"
#include "zelk/zelk.h"

// Gives the exit status: 0 when every file converted, 1 when any failed,
// 130 when SIGINT or SIGTERM stopped it. `unwindless`: how a conversion
// that ends early ends the process in a build without exceptions (none: it
// aborts).
int RunCollection(const Plan& plan, const Invocation& invocation, const zelk::Catalog& catalog,
                  const zelk::detail::UnwindlessEnd& unwindless = {});
