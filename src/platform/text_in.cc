#include "platform/text_in.h"

#include <cstring>

namespace zelk::detail {

std::size_t ReadTextPiece(const char*& at, const char* end, char* buffer, std::size_t size) {
  // The piece up to its line feed, as one copy where it holds no CR (a
  // catalog written on Windows has one before every line feed, the others
  // none); a byte at a time where it does.
  const std::size_t available = static_cast<std::size_t>(end - at);
  const std::size_t window = size - 1 < available ? size - 1 : available;
  const void* lineFeed = std::memchr(at, '\n', window);
  const std::size_t length =
      lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - at) + 1 : window;
  std::size_t used = 0;
  if (std::memchr(at, '\r', length) == nullptr) {
    std::memcpy(buffer, at, length);
    at += length;
    used = length;
  } else {
    while (used + 1 < size && at != end) {
      char c = *at++;
      if (c == '\r' && at != end && *at == '\n') c = *at++;
      buffer[used++] = c;
      if (c == '\n') break;
    }
  }
  buffer[used] = '\0';
  return used;
}

}  // namespace zelk::detail
