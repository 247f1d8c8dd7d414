#include "platform/side_by_side.h"

namespace zelk::detail {

struct HelperThreads::Threads {};

HelperThreads::HelperThreads(unsigned, const std::function<void()>&) {}

HelperThreads::~HelperThreads() = default;

unsigned HelperThreads::started() const { return 0; }

unsigned ProcessorThreads() { return 1; }

}  // namespace zelk::detail
