// The diagnostics of a job and its plan as values, their text and the open
// notices. Their texts come from the catalog and are printed as formats (see
// messages/message_format.h).

#include "job/diagnostics.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "job/sizes.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"

using zelk::detail::FormatMessage;
using zelk::detail::Key;

namespace {

// The order of `arguments` is part of each key's contract: the catalog text takes them by
// position, so a maker that reorders them changes what the message says. Each argument becomes a
// string of the diagnostic's own, so the views given to the makers need not outlive the call.
zelk::Diagnostic Make(const char* key, std::initializer_list<std::string> arguments) {
  return zelk::Diagnostic{key, std::vector<std::string>(arguments)};
}

}  // namespace

// Works byte by byte in one pass, looking one byte ahead only for the two-byte control characters.
// A name without control characters comes back unchanged.
std::string Printable(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  // Always two digits, high half first: 0x1B gives 1 and 11, so "\x1b". The parameter is unsigned
  // so that the shift and the mask stay within the 16 entries of kHex.
  const auto hex = [&](unsigned char byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    // After the last byte `next` is 0, which is outside 0x80 to 0x9F, so a name that ends in 0xC2
    // is not read past its end.
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0u;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control character in UTF-8 (U+0080 to U+009F: U+009B begins
      // a terminal's control sequence as ESC [ does, U+0085 ends a line):
      // both its bytes escaped.
      hex(byte);
      hex(next);
      // The second byte is used up here; left to the next round, it would be copied raw, being
      // above 0x20.
      ++i;
    } else if (byte >= 0x20 && byte != 0x7F) {
      // Bytes from 0x80 up come here too, so the other UTF-8 characters pass through whole, one
      // byte at a time.
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      hex(byte);
    }
  }
  return shown;
}

// The older text has no place for `typed`, so the fallback drops it. `path` is handed on as it
// came, because FileOpenDiagnostic escapes it itself.
zelk::Diagnostic PatternInputDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                        std::string_view typed) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_INFILEOPEN_PATTERN")) == nullptr)
    return FileOpenDiagnostic(catalog, FileRole::kInput, path, reason);
  return Make(Key("MSG_ZELK_C_ERR_INFILEOPEN_PATTERN"),
              {Printable(path), std::string(reason), Printable(typed)});
}

zelk::Diagnostic FileOpenDiagnostic(const zelk::Catalog& catalog, FileRole role, std::string_view path,
                                    std::string_view reason) {
  const char* key = role == FileRole::kInput ? Key("MSG_ZELK_C_ERR_INFILEOPEN") : Key("MSG_ZELK_C_ERR_OUTFILEOPEN");
  // The last resort is not looked up in its turn. The three keys share one argument list, so the
  // swap needs no other change.
  if (catalog.Find(key) == nullptr) key = Key("MSG_ZELK_C_ERR_FILEOPEN");
  return Make(key, {Printable(path), std::string(reason)});
}

zelk::Diagnostic BareInputDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                     std::string_view bareName) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_INFILEOPEN_NOEXT")) == nullptr)
    return FileOpenDiagnostic(catalog, FileRole::kInput, path, reason);
  const std::string bare = Printable(bareName);
  return Make(Key("MSG_ZELK_C_ERR_INFILEOPEN_NOEXT"), {Printable(path), std::string(reason), bare, bare});
}

zelk::Diagnostic OtherCaseDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                     std::string_view found) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_INFILEOPEN_CASE")) == nullptr)
    return FileOpenDiagnostic(catalog, FileRole::kInput, path, reason);
  return Make(Key("MSG_ZELK_C_ERR_INFILEOPEN_CASE"), {Printable(path), std::string(reason), Printable(found)});
}

zelk::Diagnostic FileReadDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_INFILEREAD")) == nullptr)
    return FileOpenDiagnostic(catalog, FileRole::kInput, path, reason);
  return Make(Key("MSG_ZELK_C_ERR_INFILEREAD"), {Printable(path), std::string(reason)});
}

zelk::Diagnostic OutputDirectoryNotice(std::string_view path) {
  return Make(Key("MSG_ZELK_C_WALK_OUTDIR"), {Printable(path)});
}

zelk::Diagnostic FileWriteDiagnostic(std::string_view path, std::string_view reason) {
  return Make(Key("MSG_ZELK_C_ERR_FILEWRITE"), {Printable(path), std::string(reason)});
}

zelk::Diagnostic ScoreLimitDiagnostic(std::string_view path, uint64_t limit) {
  return Make(Key("MSG_ZELK_C_ERR_SCORELIMIT"), {Printable(path), ExactSize(limit)});
}

zelk::Diagnostic DefaultScoreLimitDiagnostic(const zelk::Catalog& catalog, std::string_view path, uint64_t limit) {
  // Both texts take the same two arguments; only the wording depends on the key.
  if (catalog.Find(Key("MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT")) == nullptr) return ScoreLimitDiagnostic(path, limit);
  return Make(Key("MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT"), {Printable(path), ExactSize(limit)});
}

// Building this value allocates as well, so RunZelk, which calls it after a std::bad_alloc, guards
// the call with a second catch.
zelk::Diagnostic MemoryDiagnostic(std::string_view operation) {
  return Make(Key("MSG_ZELK_C_ERR_MEMORY"), {std::string(operation)});
}

zelk::Diagnostic FileMemoryDiagnostic(const zelk::Catalog& catalog, std::string_view path,
                                      std::string_view operation) {
  // With the older key the message names the operation but no longer the file.
  if (catalog.Find(Key("MSG_ZELK_C_ERR_MEMORY_FILE")) == nullptr) return MemoryDiagnostic(operation);
  return Make(Key("MSG_ZELK_C_ERR_MEMORY_FILE"), {Printable(path), std::string(operation)});
}

zelk::Diagnostic OtherDiagnostic(std::string_view path, std::string_view detail) {
  return Make(Key("MSG_ZELK_C_ERR_OTHER"), {Printable(path), std::string(detail)});
}

std::string DiagnosticText(const zelk::Diagnostic& diagnostic, const zelk::Catalog& catalog,
                           std::string_view programName) {
  return zelk::detail::FormatByCatalog(diagnostic, catalog, programName);
}

std::string OpenNotice(const zelk::Catalog& catalog, const char* key, std::string_view path) {
  // Kept in a named string because FormatMessage is given a pointer into it, which must stay valid
  // during the call.
  const std::string shown = Printable(path);
  return FormatMessage(catalog.Text(key).c_str(), {shown.c_str()});
}
