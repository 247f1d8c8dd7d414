// The run sequence, the naming rules and the opening and closing of the
// input and the score.

#include "frontend/entry.h"

#include <string>

#include "convert/convert.h"
#include "frontend/command_line.h"
#include "frontend/compose_path.h"
#include "frontend/diagnostics.h"
#include "frontend/home.h"
#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "platform/host_files.h"
#include "platform/input_bytes.h"

namespace {

// The composed names; inName and a composed outName refer to them.
std::string inNameBuffer;
std::string outNameBuffer;
// The input's bytes, from OpenInFile to CloseFiles.
InputBytes inputBytes;

}  // namespace

// One positional argument A: A with ".mid" added when its last component has
// no extension; the score is that component in the current directory, its
// extension replaced by ".zlk", unless -O names it. Two, A and B: the score
// is B, with ".zlk" added when its last component has no extension.
void ComposeNames() {
  const char* first = options.argSlots[1];
  inNameBuffer = ComposePath(first, first, "*.mid", 1);
  options.inName = inNameBuffer.c_str();
  if (options.argCount == 3) {
    const char* second = options.argSlots[2];
    outNameBuffer = ComposePath(second, second, "*.zlk", 1);
    options.outName = outNameBuffer.c_str();
  } else if (options.outName == nullptr) {
    outNameBuffer = ComposePath("", first, "*.zlk", 0);
    options.outName = outNameBuffer.c_str();
  }
}

void OpenInFile() {
  std::FILE* stream = OpenHostFile(options.inName, "rb");
  if (stream == nullptr) ErrFileOpen(options.argSlots[1]);
  // The song block's pre-scan and every pass of a format 0 file go back in
  // the input, so it is read whole, once, before anything else: then a pipe
  // serves as well as a file.
  if (options.optVerbose != 0) PrintOpenNotice("MSG_ZELK_C_OPENINFILE", options.inName);
  bool loaded = LoadInputBytes(stream, inputBytes);
  std::fclose(stream);
  if (!loaded) ErrMemory("OpenInFile()");
  options.inData = inputBytes.data;
  options.inSize = inputBytes.size;
}

void OpenOutFile() {
  // Opening the score empties it; if it is the input under another name,
  // that would destroy the input before it is read.
  if (IsSameFile(options.inName, options.outName)) ErrFileOpen(options.outName);
  std::FILE* stream = OpenHostFile(options.outName, "wb");
  if (stream == nullptr) ErrFileOpen(options.outName);
  // TextOut buffers the score itself and hands it over 256 KiB at a time; a
  // second buffer in the stream would only copy it once more.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  if (options.optVerbose != 0) PrintOpenNotice("MSG_ZELK_C_OPENOUTFILE", options.outName);
  options.outFile.Attach(stream);
}

void CloseFiles() {
  options.inData = nullptr;
  options.inSize = 0;
  ReleaseInputBytes(inputBytes);
  // A score that did not reach the disk whole (disk full, I/O error) is a
  // failure, not a success.
  if (!options.outFile.Close()) ErrFileWrite(options.outName);
}

int RunZelk(int argc, char** argv) {
  options.modeMask = 3;
  ResolveHome(argc, argv);
  LoadMessages(CatalogPath().c_str());
  ParseOptions(argc, argv);
  if (options.argCount != 2 && options.argCount != 3) PrintHelp();
  ComposeNames();
  OpenInFile();
  OpenOutFile();
  ConvertFile();
  CloseFiles();
  return 0;
}

void ResetForNextConversion() {
  ResetConversionState();
  ResetRunOptions();
}
