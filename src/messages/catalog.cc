#include "messages/catalog.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "messages/message_format.h"
#include "messages/message_keys.h"
#include "platform/input_bytes.h"
#include "platform/library_host.h"
#include "platform/text_in.h"

namespace {

using namespace zelk::detail;

constexpr std::size_t kTableSize = zelk::Catalog::kMaxMessages;
constexpr std::size_t kLineSize = 256;      // a piece is at most 254 characters
constexpr std::size_t kMessageSize = 1024;  // raw characters per message, terminator included

bool IsTerminator(const char* piece) { return std::strncmp(piece, "*--*", 4) == 0; }

// Appends one text piece: a piece's line end is dropped, and a text that
// then ends with backslash and "n" or "r" ends with that control character.
// `begin` is where the text begins in `texts`.
void AppendPiece(std::string& texts, std::size_t begin, const char* piece) {
  texts += piece;
  if (texts.size() > begin && texts.back() == '\n') texts.pop_back();
  std::size_t n = texts.size() - begin;
  if (n >= 2 && texts[texts.size() - 2] == '\\') {
    const char last = texts.back();
    if (last == 'n' || last == 'r') {
      texts.pop_back();
      texts.back() = last == 'n' ? '\n' : '\r';
    }
  }
}

// The catalog's pieces, counted: a file that goes on and on (a file of
// gigabytes) is read only up to kMaxFileBytes.
struct CatalogReader {
  const char* at;
  const char* end;
  const char* path;
  std::FILE* warnings;
  std::uint64_t consumed = 0;
  bool warnedSize = false;

  bool Read(char* piece) {
    if (consumed >= zelk::Catalog::kMaxFileBytes) {
      if (!warnedSize && warnings != nullptr) std::fprintf(warnings, "[%s] Catalog too large!!\n", path);
      warnedSize = true;
      return false;
    }
    const std::size_t got = ReadTextPiece(at, end, piece, kLineSize - 1);
    consumed += got;
    return got > 0;
  }
};

// As when a text of the table cannot grow: the command line says "Memory
// Exhaust!!" (process_messages.cc).
[[noreturn]] void OutOfMemory() {
#if defined(__cpp_exceptions)
  throw std::bad_alloc();
#else
  std::abort();
#endif
}

// The most of the file that the pieces up to kMaxFileBytes can take: each
// character of a piece is one byte of the file, or two (CR LF), and the
// last piece may begin just below the bound.
constexpr std::size_t kMostFileBytes = 2 * (zelk::Catalog::kMaxFileBytes + kLineSize);

std::uint32_t Offset(const std::string& texts) { return static_cast<std::uint32_t>(texts.size()); }

void ReadCatalog(CatalogReader& reader, zelk::Catalog::Table& table) {
  char keyLine[kLineSize];
  char textLine[kLineSize];
  bool more = true;  // false once the file has ended
  while (more) {
    if (!reader.Read(keyLine)) break;
    if (keyLine[0] == '\n' || keyLine[0] == '#') continue;
    std::size_t keyLength = std::strlen(keyLine);
    if (keyLength > 0 && keyLine[keyLength - 1] == '\n') keyLine[keyLength - 1] = '\0';
    // The table is full: the rest of the file is not read, and that is said
    // once, with the first key left out.
    if (table.count == kTableSize) {
      if (reader.warnings != nullptr) {
        std::fprintf(reader.warnings, "[%s] [%s] Too many messages!!\n", reader.path, keyLine);
      }
      break;
    }

    zelk::Catalog::Table::Message& message = table.messages[table.count++];
    message.key = Offset(table.texts);
    table.texts += keyLine;
    table.texts += '\0';
    message.text = Offset(table.texts);
    std::size_t runningLength = 0;
    bool warningPending = true;
    for (;;) {
      if (!reader.Read(textLine)) {
        more = false;
        break;
      }
      if (IsTerminator(textLine)) break;
      // The running length counts raw characters as read, so the stored
      // text, never longer, always fits in kMessageSize.
      runningLength += std::strlen(textLine);
      if (runningLength >= kMessageSize) {
        if (warningPending && reader.warnings != nullptr) {
          std::fprintf(reader.warnings, "[%s] [%s] Message too long!!\n", reader.path, keyLine);
        }
        warningPending = false;
        continue;
      }
      AppendPiece(table.texts, message.text, textLine);
    }
    table.texts += '\0';
  }
}

}  // namespace

zelk::Catalog::Catalog() : table_(std::make_shared<const Table>()) {}

zelk::Catalog zelk::Catalog::Load(const char* path, std::FILE* warnings) {
  Catalog loaded;
  if (path == nullptr) {
    loaded.status_ = LoadStatus::kNoName;
    return loaded;
  }
  // The file in one read, and the messages in one block: the catalog is
  // read at every start of the program.
  FileBlock file;
  std::size_t size = 0;
  if (const HostError error = ReadRegularFile(path, kMostFileBytes, file, size); error.failed()) {
    if (error.errnoValue == ENOMEM) OutOfMemory();
    loaded.status_ = error.notRegular ? LoadStatus::kNotAFile : LoadStatus::kCannotOpen;
    loaded.error_ = error.errnoValue;
    return loaded;
  }
  auto table = std::make_shared<Table>();
  // The stored texts are never longer than the file, but for the ends of a
  // last message that the file cuts short.
  table->texts.reserve(size + 2);
  CatalogReader reader{file.get(), file.get() + size, path, warnings};
  ReadCatalog(reader, *table);
  loaded.table_ = std::move(table);
  loaded.status_ = LoadStatus::kLoaded;
  return loaded;
}

std::size_t zelk::Catalog::size() const { return table_->count; }

const char* zelk::Catalog::Find(std::string_view key) const {
  const char* texts = table_->texts.data();
  for (std::size_t i = 0; i < table_->count; ++i) {
    const Table::Message& message = table_->messages[i];
    if (std::string_view(texts + message.key) == key) return texts + message.text;
  }
  return nullptr;
}

std::string zelk::Catalog::Text(std::string_view key) const {
  const char* text = Find(key);
  return text != nullptr ? std::string(text) : FallbackText(key);
}

namespace {

std::string FormatWithText(std::string_view text, const zelk::Diagnostic& diagnostic, std::string_view programName) {
  const std::string format(text);
  const std::string name(programName);
  std::vector<const char*> args{name.c_str()};
  for (const std::string& a : diagnostic.arguments) args.push_back(a.c_str());
  return FormatMessage(format.c_str(), args);
}

}  // namespace

std::string zelk::detail::FormatByCatalog(const Diagnostic& diagnostic, const Catalog& catalog,
                                          std::string_view programName) {
  if (diagnostic.key.empty()) return {};
  return FormatWithText(catalog.Text(diagnostic.key), diagnostic, programName);
}

std::string zelk::FormatDiagnostic(const Diagnostic& diagnostic, const Catalog& catalog, std::string_view programName) {
  if (LoadFailed(catalog)) return FormatDiagnostic(diagnostic, programName);
  return FormatByCatalog(diagnostic, catalog, programName);
}

std::string zelk::FormatDiagnostic(const Diagnostic& diagnostic, std::string_view programName) {
  if (diagnostic.key.empty()) return {};
  const std::string_view text = BuiltinText(diagnostic.key);
  return FormatWithText(text.empty() ? std::string_view(FallbackText(diagnostic.key)) : text, diagnostic, programName);
}

bool zelk::detail::LoadFailed(const Catalog& catalog) {
  const Catalog::LoadStatus status = catalog.status();
  return status != Catalog::LoadStatus::kLoaded && status != Catalog::LoadStatus::kNotLoaded;
}

std::string zelk::detail::FallbackText(std::string_view key) { return "Message undefined (" + std::string(key) + ") \n"; }
