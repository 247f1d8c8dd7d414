#include "platform/side_by_side.h"

namespace zelk::detail {

struct HelperThreads::Threads {};

HelperThreads::HelperThreads(unsigned, const std::function<void()>&) {}

HelperThreads::~HelperThreads() = default;

unsigned HelperThreads::started() const { return 0; }

// One thread: nothing to lock, and nobody else to wait for.
struct Board::Lock {};

Board::Board() = default;

Board::~Board() = default;

void Board::Update(CallRef<void> change) { change(); }

void Board::WaitUntil(CallRef<bool>) {}

unsigned ProcessorThreads() { return 1; }

}  // namespace zelk::detail
