// The input's block in the page's WebAssembly sandbox, whose memory has one
// page size.

#include "platform/input_block.h"

void zelk::detail::input_block::AdviseLargePages(char*, std::size_t) {}
