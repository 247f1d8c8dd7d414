// Help, open notices and the fatal diagnostics. Their texts come from the
// catalog and are printed as formats (see messages/message_format.h).

#include "frontend/diagnostics.h"

#include <cstdio>
#include <string>

#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"
#include "platform/host_files.h"
#include "platform/process_exit.h"

using zelk::detail::FormatMessage;
using zelk::detail::Key;

namespace {

// Fixed text, not taken from the catalog. It carries its own line end because fputs adds none.
const char kBanner[] = "ZELK: -TARNE- MID File dump : V1.09A\n";

const char* ProgramName() { return options.programName != nullptr ? options.programName : "zelk"; }

// A file's name as messages show it: as this host knows it.
std::string Shown(const char* path) { return HostPath(path != nullptr ? path : ""); }

[[noreturn]] void Fatal(const char* key, std::initializer_list<const char*> args) {
  PrintMessage(stderr, GetMessage(key).c_str(), args);
  std::fflush(stderr);
  ExitProcess(1);
}

// Help and version go to a terminal or a pipe with this host's line ends;
// a failed write to standard output makes the status 1.
[[noreturn]] void EndStandardOutput(int status) {
  bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  ExitProcess(written ? status : 1);
}

}  // namespace

void ErrOption(const char* argument) { Fatal(Key("MSG_ZELK_C_ERR_OPTION"), {ProgramName(), argument, ProgramName()}); }

void ErrOptionValue(const char* switchArgument, const char* value) {
  if (FindMessage(Key("MSG_ZELK_C_ERR_OPTIONVALUE")) == nullptr) ErrOption(switchArgument);
  Fatal(Key("MSG_ZELK_C_ERR_OPTIONVALUE"), {ProgramName(), switchArgument, switchArgument, value});
}

void ErrOverArg(const char* argument) { Fatal(Key("MSG_ZELK_C_ERR_OVERARG"), {ProgramName(), argument}); }

void ErrFileOpen(FileRole role, const char* path, const char* reason) {
  // A reason from the catalog may be a fallback text, which the next failed
  // lookup would rewrite.
  const std::string why = reason != nullptr ? reason : "";
  const char* key = role == FileRole::kInput ? Key("MSG_ZELK_C_ERR_INFILEOPEN") : Key("MSG_ZELK_C_ERR_OUTFILEOPEN");
  if (FindMessage(key) == nullptr) key = Key("MSG_ZELK_C_ERR_FILEOPEN");
  Fatal(key, {ProgramName(), Shown(path).c_str(), why.c_str()});
}

void ErrInFileOpenBare(const char* path, const char* reason, const char* bareName) {
  if (FindMessage(Key("MSG_ZELK_C_ERR_INFILEOPEN_NOEXT")) == nullptr) ErrFileOpen(FileRole::kInput, path, reason);
  const std::string bare = Shown(bareName);
  Fatal(Key("MSG_ZELK_C_ERR_INFILEOPEN_NOEXT"), {ProgramName(), Shown(path).c_str(), reason, bare.c_str(), bare.c_str()});
}

void ErrFileWrite(const char* path, const char* reason) {
  Fatal(Key("MSG_ZELK_C_ERR_FILEWRITE"), {ProgramName(), Shown(path).c_str(), reason});
}

void ErrScoreLimit(const char* path, const char* limit) {
  Fatal(Key("MSG_ZELK_C_ERR_SCORELIMIT"), {ProgramName(), Shown(path).c_str(), limit});
}

void ErrMemory(const char* operation) { Fatal(Key("MSG_ZELK_C_ERR_MEMORY"), {ProgramName(), operation}); }

void ErrOther(const char* path, const char* detail) {
  Fatal(Key("MSG_ZELK_C_ERR_OTHER"), {ProgramName(), Shown(path).c_str(), detail});
}

void EndRun(const zelk::Result& result) {
  const std::string text = zelk::FormatDiagnostic(result, LoadedMessages(), ProgramName());
  WriteText(stderr, text);
  std::fflush(stderr);
  ExitProcess(1);
}

void PrintHelp(int status) {
  std::fputs(kBanner, stdout);
  const char* name = options.argSlots[0] != nullptr ? options.argSlots[0] : ProgramName();
  PrintMessage(stdout, GetMessage(Key("MSG_ZELK_C_PRINTHELP")).c_str(), {name});
  // The switches of many files, where the catalog has them.
  if (const char* many = FindMessage(Key("MSG_ZELK_C_PRINTHELP_MANY"))) PrintMessage(stdout, many, {name, name});
  EndStandardOutput(status);
}

void PrintVersion() {
  std::printf("%s %s\n", ProgramName(), ZELK_VERSION);
  std::fputs(kBanner, stdout);
  EndStandardOutput(0);
}

void PrintOpenNotice(const char* key, const char* path) {
  PrintMessage(stderr, GetMessage(key).c_str(), {Shown(path).c_str()});
  std::fflush(stderr);
}
