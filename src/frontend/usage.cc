// The command line's own texts: the diagnostics of its switches and names,
// the help and the version. Their texts come from the catalog and are
// printed as formats (see messages/message_format.h).

#include "frontend/usage.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "job/diagnostics.h"
#include "job/sizes.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"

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

zelk::Diagnostic OverArgDiagnostic(std::string_view argument) {
  return Make(Key("MSG_ZELK_C_ERR_OVERARG"), {Printable(argument)});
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
