#include "messages/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "platform/host_files.h"
#include "platform/process_exit.h"
#include "platform/text_in.h"

namespace {

struct MessageEntry {
  const char* key = nullptr;
  const char* text = nullptr;
};

constexpr int kTableSize = 256;
constexpr std::size_t kLineSize = 256;          // a piece is at most 254 characters
constexpr std::size_t kMessageSize = 1024;      // raw characters per message, terminator included
MessageEntry messageTable[kTableSize];

// The fallback of the latest failed lookup. A key too long for the buffer
// gets a text of its own, kept for the rest of the run.
char lookupFallback[256];
std::list<std::string> longFallbacks;

bool IsTerminator(const char* piece) { return std::strncmp(piece, "*--*", 4) == 0; }

void ReleaseTable() {
  for (MessageEntry& entry : messageTable) {
    // key and text share the one block, which starts at the key
    std::free(const_cast<char*>(entry.key));
    entry = MessageEntry{};
  }
}

// Appends one text piece: a piece's line end is dropped, and a text that
// then ends with backslash and "n" or "r" ends with that control character.
void AppendPiece(std::string& text, const char* piece) {
  text += piece;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t n = text.size();
  if (n >= 2 && text[n - 2] == '\\') {
    if (text[n - 1] == 'n') text.replace(n - 2, 2, 1, '\n');
    else if (text[n - 1] == 'r') text.replace(n - 2, 2, 1, '\r');
  }
}

// Stores one message in a block of its own: key, terminator, text,
// terminator.
void StoreMessage(MessageEntry& entry, const char* key, const std::string& text) {
  std::size_t keyLength = std::strlen(key);
  char* block = static_cast<char*>(std::malloc(keyLength + text.size() + 2));
  if (block == nullptr) {
    std::fputs("Memory Exhaust!!\n", stderr);
    ExitProcess(1);
  }
  std::memcpy(block, key, keyLength + 1);
  std::memcpy(block + keyLength + 1, text.c_str(), text.size() + 1);
  entry.key = block;
  entry.text = block + keyLength + 1;
}

}  // namespace

void LoadMessages(const char* catalogPath) {
  ReleaseTable();
  std::FILE* catalog = OpenHostFile(catalogPath, "rb");
  if (catalog == nullptr) return;

  char keyLine[kLineSize];
  char textLine[kLineSize];
  std::string messageBuffer;
  bool more = true;  // false once the file has ended
  for (int index = 0; more && index < kTableSize;) {
    if (!ReadTextPiece(catalog, keyLine, kLineSize - 1)) break;
    if (keyLine[0] == '\n' || keyLine[0] == '#') continue;
    std::size_t keyLength = std::strlen(keyLine);
    if (keyLength > 0 && keyLine[keyLength - 1] == '\n') keyLine[keyLength - 1] = '\0';

    messageBuffer.clear();
    std::size_t runningLength = 0;
    bool warningPending = true;
    for (;;) {
      if (!ReadTextPiece(catalog, textLine, kLineSize - 1)) {
        more = false;
        break;
      }
      if (IsTerminator(textLine)) break;
      // The running length counts raw characters as read, so the stored
      // text, never longer, always fits in kMessageSize.
      runningLength += std::strlen(textLine);
      if (runningLength >= kMessageSize) {
        if (warningPending) {
          std::fprintf(stderr, "[%s] [%s] Message too long!!\n", HostPath(catalogPath).c_str(), keyLine);
          warningPending = false;
        }
        continue;
      }
      AppendPiece(messageBuffer, textLine);
    }
    StoreMessage(messageTable[index++], keyLine, messageBuffer);
  }
  std::fclose(catalog);
}

const char* FindMessage(const char* key) {
  for (const MessageEntry& entry : messageTable) {
    if (entry.key == nullptr) break;
    if (std::strcmp(entry.key, key) == 0) return entry.text;
  }
  return nullptr;
}

const char* GetMessage(const char* key) {
  if (const char* text = FindMessage(key)) return text;
  static const char kPrefix[] = "Message undefined (";
  static const char kSuffix[] = ") \n";
  if (sizeof kPrefix + std::strlen(key) + sizeof kSuffix - 1 <= sizeof lookupFallback) {
    std::snprintf(lookupFallback, sizeof lookupFallback, "%s%s%s", kPrefix, key, kSuffix);
    return lookupFallback;
  }
  longFallbacks.push_back(kPrefix + std::string(key) + kSuffix);
  return longFallbacks.back().c_str();
}
