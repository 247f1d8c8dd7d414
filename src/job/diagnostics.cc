// The diagnostics as values, the help, the version and the open notices.
// Their texts come from the catalog and are printed as formats (see
// messages/message_format.h).

#include "job/diagnostics.h"

#include <cstdio>
#include <string>

#include "frontend/progress.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"

using zelk::detail::Key;
using zelk::detail::FormatMessage;

using zelk::detail::FormatMessage;
using zelk::detail::Key;

namespace {

const char kBanner[] = "ZELK: -TARNE- MID File dump : V1.09A\n";

zelk::Diagnostic Make(const char* key, std::initializer_list<std::string> arguments) {
  return zelk::Diagnostic{key, std::vector<std::string>(arguments)};
}

// Help and version go to a terminal or a pipe with this host's line ends;
// a failed write to standard output makes the status 1.
bool EndStandardOutput() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

}  // namespace

std::string Printable(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  const auto hex = [&](unsigned char byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0u;
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control character in UTF-8 (U+0080 to U+009F: U+009B begins
      // a terminal's control sequence as ESC [ does, U+0085 ends a line):
      // both its bytes escaped.
      hex(byte);
      hex(next);
      ++i;
    } else if (byte >= 0x20 && byte != 0x7F) {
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

zelk::Diagnostic OptionDiagnostic(std::string_view argument, std::string_view programName) {
  return Make(Key("MSG_ZELK_C_ERR_OPTION"), {Printable(argument), std::string(programName)});
}

zelk::Diagnostic OptionValueDiagnostic(const zelk::Catalog& catalog, std::string_view switchArgument,
                                       std::string_view value, std::string_view programName) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_OPTIONVALUE")) == nullptr) return OptionDiagnostic(switchArgument, programName);
  return Make(Key("MSG_ZELK_C_ERR_OPTIONVALUE"),
              {Printable(switchArgument), Printable(switchArgument), Printable(value)});
}

zelk::Diagnostic SlashOptionDiagnostic(const zelk::Catalog& catalog, std::string_view argument,
                                       std::string_view programName) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_OPTION_SLASH")) == nullptr) return OptionDiagnostic(argument, programName);
  return Make(Key("MSG_ZELK_C_ERR_OPTION_SLASH"), {Printable(argument), std::string(programName)});
}

zelk::Diagnostic QuotesDiagnostic(std::string_view argument) {
  return Make(Key("MSG_ZELK_C_ERR_QUOTES"), {Printable(argument)});
}

zelk::Diagnostic PatternInputDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                        std::string_view typed) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_INFILEOPEN_PATTERN")) == nullptr)
    return FileOpenDiagnostic(catalog, FileRole::kInput, path, reason);
  return Make(Key("MSG_ZELK_C_ERR_INFILEOPEN_PATTERN"),
              {Printable(path), std::string(reason), Printable(typed)});
}

zelk::Diagnostic OverArgDiagnostic(std::string_view argument) {
  return Make(Key("MSG_ZELK_C_ERR_OVERARG"), {Printable(argument)});
}

zelk::Diagnostic FileOpenDiagnostic(const zelk::Catalog& catalog, FileRole role, std::string_view path,
                                    std::string_view reason) {
  const char* key = role == FileRole::kInput ? Key("MSG_ZELK_C_ERR_INFILEOPEN") : Key("MSG_ZELK_C_ERR_OUTFILEOPEN");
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

zelk::Diagnostic JobsDiagnostic(const zelk::Catalog& catalog, std::string_view typed, unsigned most,
                                std::string_view programName) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_JOBS")) == nullptr) return OptionDiagnostic(typed, programName);
  return Make(Key("MSG_ZELK_C_ERR_JOBS"), {Printable(typed), GroupDigits(most)});
}

zelk::Diagnostic MaxScoreDiagnostic(const zelk::Catalog& catalog, std::string_view typed,
                                    std::string_view programName) {
  if (catalog.Find(Key("MSG_ZELK_C_ERR_MAXSCORE")) == nullptr) return OptionDiagnostic(typed, programName);
  return Make(Key("MSG_ZELK_C_ERR_MAXSCORE"), {Printable(typed)});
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
  if (catalog.Find(Key("MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT")) == nullptr) return ScoreLimitDiagnostic(path, limit);
  return Make(Key("MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT"), {Printable(path), ExactSize(limit)});
}

zelk::Diagnostic MemoryDiagnostic(std::string_view operation) {
  return Make(Key("MSG_ZELK_C_ERR_MEMORY"), {std::string(operation)});
}

zelk::Diagnostic FileMemoryDiagnostic(const zelk::Catalog& catalog, std::string_view path,
                                      std::string_view operation) {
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

bool PrintHelp(const zelk::Catalog& catalog, std::string_view programName) {
  const std::string name(programName);
  std::fputs(kBanner, stdout);
  PrintMessage(stdout, catalog.Text(Key("MSG_ZELK_C_PRINTHELP")).c_str(), {name.c_str()});
  // The switches of many files, where the catalog has them.
  if (const char* many = catalog.Find(Key("MSG_ZELK_C_PRINTHELP_MANY")))
    PrintMessage(stdout, many, {name.c_str(), name.c_str()});
  // The way back, where the catalog has it.
  if (const char* back = catalog.Find(Key("MSG_ZELK_C_PRINTHELP_BACK"))) PrintMessage(stdout, back, {name.c_str()});
  return EndStandardOutput();
}

bool PrintVersion(std::string_view programName) {
  const std::string name(programName);
  std::printf("%s %s\n", name.c_str(), ZELK_VERSION);
  std::fputs(kBanner, stdout);
  return EndStandardOutput();
}

std::string OpenNotice(const zelk::Catalog& catalog, const char* key, std::string_view path) {
  const std::string shown = Printable(path);
  return FormatMessage(catalog.Text(key).c_str(), {shown.c_str()});
}
