#include "platform/text_in.h"

namespace zelk::detail {

#ifdef _WIN32
// The same unlocked read under the name of Windows' C runtime.
#define getc_unlocked _getc_nolock
#endif

namespace {

// A stream read here is read by one thread only (the catalog's, while it
// loads), so it is read without its lock: the catalog is read at every start,
// a character at a time.
int GetTextChar(std::FILE* stream) {
  int c = getc_unlocked(stream);
  if (c != '\r') return c;
  int next = getc_unlocked(stream);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, stream);
  return '\r';
}

}  // namespace

std::size_t ReadTextPiece(std::FILE* stream, char* buffer, std::size_t size) {
  std::size_t used = 0;
  while (used + 1 < size) {
    int c = GetTextChar(stream);
    if (c == EOF) break;
    buffer[used++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[used] = '\0';
  return used;
}

}  // namespace zelk::detail
