// The command line's own texts: the diagnostics of its switches and names
// as values, the help and the version. Defined in usage.cc; the names they
// show are escaped as every diagnostic's are (Printable, job/diagnostics.h).
#pragma once

#include <string_view>

#include "zelk/zelk.h"

// MSG_ZELK_C_ERR_OPTION: the whole offending argument, then the program
// name again.
zelk::Diagnostic OptionDiagnostic(std::string_view argument, std::string_view programName);
// MSG_ZELK_C_ERR_OPTIONVALUE: a switch typed alone, its value as the next
// argument ("-M 3"): the switch twice, then the value. A catalog without the
// key gives MSG_ZELK_C_ERR_OPTION for the switch.
zelk::Diagnostic OptionValueDiagnostic(const zelk::Catalog& catalog, std::string_view switchArgument,
                                       std::string_view value, std::string_view programName);
// MSG_ZELK_C_ERR_OPTION_SLASH: as OptionDiagnostic, for a switch typed with
// "/" where "/?" lists the switches (Windows). A catalog without the key
// gives OptionDiagnostic.
zelk::Diagnostic SlashOptionDiagnostic(const zelk::Catalog& catalog, std::string_view argument,
                                       std::string_view programName);
// MSG_ZELK_C_ERR_QUOTES: an argument whose quotes ran on into the arguments
// after it, as the command line was read.
zelk::Diagnostic QuotesDiagnostic(std::string_view argument);
// MSG_ZELK_C_ERR_OVERARG: the third name.
zelk::Diagnostic OverArgDiagnostic(std::string_view argument);

// MSG_ZELK_C_ERR_JOBS and MSG_ZELK_C_ERR_MAXSCORE: a switch value out of
// its range, with what the switch takes. A catalog without the key gives
// OptionDiagnostic.
zelk::Diagnostic JobsDiagnostic(const zelk::Catalog& catalog, std::string_view typed, unsigned most,
                                std::string_view programName);
zelk::Diagnostic MaxScoreDiagnostic(const zelk::Catalog& catalog, std::string_view typed,
                                    std::string_view programName);
// The banner and the help on standard output. False when standard output
// could not take it.
bool PrintHelp(const zelk::Catalog& catalog, std::string_view programName);
// The program name and ZELK_VERSION, then the banner, on standard output.
bool PrintVersion(std::string_view programName);
