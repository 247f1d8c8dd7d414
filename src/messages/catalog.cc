#include "messages/catalog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "messages/message_format.h"
#include "messages/message_keys.h"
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
void AppendPiece(std::string& text, const char* piece) {
  text += piece;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t n = text.size();
  if (n >= 2 && text[n - 2] == '\\') {
    if (text[n - 1] == 'n') text.replace(n - 2, 2, 1, '\n');
    else if (text[n - 1] == 'r') text.replace(n - 2, 2, 1, '\r');
  }
}

// The catalog's pieces, counted: a file that goes on and on (a device, a
// file of gigabytes) is read only up to kMaxFileBytes.
struct CatalogReader {
  std::FILE* file;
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
    const std::size_t got = ReadTextPiece(file, piece, kLineSize - 1);
    consumed += got;
    return got > 0;
  }
};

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
    if (table.messages.size() == kTableSize) {
      if (reader.warnings != nullptr) {
        std::fprintf(reader.warnings, "[%s] [%s] Too many messages!!\n", reader.path, keyLine);
      }
      break;
    }

    std::string text;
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
      AppendPiece(text, textLine);
    }
    table.messages.emplace_back(keyLine, std::move(text));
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
  int error = 0;
  std::FILE* file = OpenRegularFile(path, error);
  if (file == nullptr) {
    loaded.status_ = error == 0 ? LoadStatus::kNotAFile : LoadStatus::kCannotOpen;
    loaded.error_ = error;
    return loaded;
  }
  auto table = std::make_shared<Table>();
  CatalogReader reader{file, path, warnings};
  ReadCatalog(reader, *table);
  std::fclose(file);
  loaded.table_ = std::move(table);
  loaded.status_ = LoadStatus::kLoaded;
  return loaded;
}

std::size_t zelk::Catalog::size() const { return table_->messages.size(); }

const char* zelk::Catalog::Find(std::string_view key) const {
  for (const auto& [k, text] : table_->messages) {
    if (k == key) return text.c_str();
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
