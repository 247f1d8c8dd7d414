#include "platform/text_in.h"

namespace {

int GetTextChar(std::FILE* stream) {
  int c = std::getc(stream);
  if (c != '\r') return c;
  int next = std::getc(stream);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, stream);
  return '\r';
}

}  // namespace

bool ReadTextPiece(std::FILE* stream, char* buffer, std::size_t size) {
  std::size_t used = 0;
  while (used + 1 < size) {
    int c = GetTextChar(stream);
    if (c == EOF) break;
    buffer[used++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[used] = '\0';
  return used > 0;
}
