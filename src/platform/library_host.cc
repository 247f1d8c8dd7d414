/*
 * Passes a result to the given handler; aborts without one, or if it returns.
 */
#include "platform/library_host.h"

#include <cerrno>
#include <cstdlib>

namespace zelk::detail {

void EndWithoutUnwinding(const zelk::Result& result, const UnwindlessEnd* end) {
  if (end != nullptr && end->end != nullptr) end->end(result, end->context);
  std::abort();
}

}  // namespace zelk::detail
