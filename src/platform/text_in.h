// Reading a text file in text mode: a CR LF pair reads as one "\n"; every
// other byte, a lone CR included, reads as it is.
//
// Defined in text_in.cc.
#pragma once

#include <cstddef>

namespace zelk::detail {

// Reads the next piece of a line from the bytes from `at` to `end` the way
// fgets reads a stream: bytes up to and including the next "\n", but at
// most `size` - 1 of them, then a terminator; `at` moves past what was
// read. Gives how many bytes it stored (a NUL byte of the file among them),
// 0 at the end. `size` must be at least 2.
std::size_t ReadTextPiece(const char*& at, const char* end, char* buffer, std::size_t size);

}  // namespace zelk::detail
