// Reading a text file in text mode: a CR LF pair reads as one "\n"; every
// other byte, a lone CR included, reads as it is.
//
// Defined in text_in.cc.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zelk::detail {

// Reads the next piece of a line the way fgets does: bytes up to and
// including the next "\n", but at most `size` - 1 of them, then a
// terminator. Gives how many bytes it stored (a NUL byte of the file among
// them), 0 at the end of the file or on a read error. `size` must be at
// least 2.
std::size_t ReadTextPiece(std::FILE* stream, char* buffer, std::size_t size);

}  // namespace zelk::detail
