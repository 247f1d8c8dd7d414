// Help, open notices and the fatal diagnostics. Their texts come from the
// catalog and are printed as formats (see messages/message_format.h).

#include "frontend/diagnostics.h"

#include <cstdio>
#include <string_view>

#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "platform/process_exit.h"
#include "platform/text_out.h"

namespace {

const char kBanner[] = "ZELK: -TARNE- MID File dump : V1.09A\n";

const char* ProgramName() { return options.programName != nullptr ? options.programName : "zelk"; }

[[noreturn]] void Fatal(const char* key, std::initializer_list<const char*> args) {
  // A score that was begun keeps what was written up to here.
  options.outFile.Flush();
  PrintMessage(stderr, GetMessage(key), args);
  std::fflush(stderr);
  ExitProcess(1);
}

void WriteToTextOut(void* sink, const char* bytes, std::size_t count) {
  static_cast<TextOut*>(sink)->Write(std::string_view(bytes, count));
}

}  // namespace

void ErrOption(const char* argument) { Fatal("MSG_ZELK_C_ERR_OPTION", {ProgramName(), argument}); }

void ErrOverArg(const char* argument) { Fatal("MSG_ZELK_C_ERR_OVERARG", {ProgramName(), argument}); }

void ErrFileOpen(const char* path) { Fatal("MSG_ZELK_C_ERR_FILEOPEN", {ProgramName(), path}); }

void ErrFileWrite(const char* path) { Fatal("MSG_ZELK_C_ERR_FILEWRITE", {ProgramName(), path}); }

void ErrMemory(const char* operation) { Fatal("MSG_ZELK_C_ERR_MEMORY", {ProgramName(), operation}); }

void ErrOther(const char* path, const char* detail) { Fatal("MSG_ZELK_C_ERR_OTHER", {ProgramName(), path, detail}); }

void PrintHelp() {
  // Standard output in text mode, as the score: "\n" goes out as CR LF.
  static TextOut help;
  options.outFile.Flush();
  std::fflush(stdout);
  help.Attach(stdout);
  help.Write(kBanner);
  const char* name = options.argSlots[0] != nullptr ? options.argSlots[0] : ProgramName();
  FormatMessage(GetMessage("MSG_ZELK_C_PRINTHELP"), {name}, WriteToTextOut, &help);
  help.Flush();
  help.Attach(nullptr);
  ExitProcess(1);
}

void PrintOpenNotice(const char* key, const char* path) {
  PrintMessage(stderr, GetMessage(key), {path});
  std::fflush(stderr);
}
