// The run sequence, the naming rules and the opening and closing of the
// input and the score.

#include "frontend/entry.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "convert/convert.h"
#include "frontend/command_line.h"
#include "frontend/compose_path.h"
#include "frontend/diagnostics.h"
#include "frontend/home.h"
#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "platform/host_files.h"

namespace {

// The composed names; inName and a composed outName refer to them.
std::string inNameBuffer;
std::string outNameBuffer;

// An output name that is a directory, or ends in a separator, receives the
// default score name inside it, as cp and mv do: the input's last component
// with its extension replaced by ".zlk".
std::string ScoreInDirectory(const std::string& directory, const char* input) {
  std::string dir = directory;
  if (!EndsInSeparator(dir.c_str())) dir += '\\';
  return ComposePath(dir.c_str(), input, "*.zlk", 0);
}

bool NamesDirectory(const char* name) { return EndsInSeparator(name) || IsDirectory(name); }

// The first bytes of an existing file, up to 12.
std::string FileStart(const char* name) {
  std::string start;
  if (std::FILE* stream = OpenHostFile(name, "rb")) {
    char bytes[12];
    start.assign(bytes, std::fread(bytes, 1, sizeof bytes, stream));
    std::fclose(stream);
  }
  return start;
}

// True when `name` is an existing Standard MIDI File: it begins with the
// header tag, or is a RIFF container of type "RMID".
bool HoldsMidiFile(const char* name) {
  const std::string start = FileStart(name);
  return start.compare(0, 4, "MThd") == 0 ||
         (start.size() == 12 && start.compare(0, 4, "RIFF") == 0 && start.compare(8, 4, "RMID") == 0);
}

// True unless the input holds no header chunk: the reader finds it by
// searching the bytes for its tag, so bytes before it are allowed, and so is
// anything after it (a file cut short still gives the score up to the cut).
// Read from the start; the stream is left at the start again. A read error
// counts as a tag found: the conversion then meets it itself.
bool HoldsHeaderTag(std::FILE* stream) {
  static char buffer[1 << 16];
  uint32_t window = 0;
  bool found = false;
  for (std::size_t n; !found && (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    for (std::size_t i = 0; i < n && !found; ++i) {
      window = (window << 8) | static_cast<uint8_t>(buffer[i]);
      found = window == kTagHeader;
    }
  }
  if (std::ferror(stream) != 0) found = true;
  std::rewind(stream);
  return found;
}

}  // namespace

// One positional argument A: A with ".mid" added when its last component has
// no extension; the score is that component in the current directory, its
// extension replaced by ".zlk", unless -O names it. Two, A and B: the score
// is B, with ".zlk" added when its last component has no extension. A score
// name that is a directory, or ends in "/" or "\\", stands for the default
// score name inside that directory.
void ComposeNames() {
  const char* first = options.argSlots[1];
  inNameBuffer = ComposePath(first, first, "*.mid", 1);
  options.inName = inNameBuffer.c_str();
  if (options.argCount == 3) {
    const char* second = options.argSlots[2];
    outNameBuffer = NamesDirectory(second) ? ScoreInDirectory(second, first) : ComposePath(second, second, "*.zlk", 1);
  } else if (options.outName != nullptr) {
    if (!NamesDirectory(options.outName)) return;
    outNameBuffer = ScoreInDirectory(options.outName, first);
  } else {
    outNameBuffer = ComposePath("", first, "*.zlk", 0);
  }
  if (IsDirectory(outNameBuffer.c_str())) outNameBuffer = ScoreInDirectory(outNameBuffer, first);
  options.outName = outNameBuffer.c_str();
}

void OpenInFile() {
  // A name that cannot be opened, a directory, a pipe: reported with the
  // name as typed and the system's reason, before the score is created.
  int error = 0;
  std::FILE* stream = OpenHostInput(options.inName, error);
  if (stream == nullptr) ErrFileOpen(FileRole::kInput, options.argSlots[1], SystemReason(error));
  // The song block's pre-scan and every pass of a format 0 file go back in
  // the input. A pipe cannot, and reading on from the wrong place could
  // give a wrong score that looks complete: such an input is refused.
  errno = 0;
  if (!IsSeekable(stream)) {
    error = errno != 0 ? errno : ESPIPE;
    std::fclose(stream);
    ErrFileOpen(FileRole::kInput, options.argSlots[1], SystemReason(error));
  }
  // The reader takes every byte through the stream's own buffer, and a
  // format 0 file is read 17 times over: a large buffer makes that a few
  // hundred read calls instead of tens of thousands. Only one input is open
  // at a time, so one buffer serves every run.
  static char inBuffer[1 << 18];
  std::setvbuf(stream, inBuffer, _IOFBF, sizeof inBuffer);
  if (options.optVerbose != 0) PrintOpenNotice("MSG_ZELK_C_OPENINFILE", options.inName);
  options.inFile = stream;
  // A text, a picture or random bytes given by mistake: said so before the
  // score is opened, so that no score of that name is emptied or left empty.
  if (!HoldsHeaderTag(stream)) ErrOther(options.inName, GetMessage("MSG_ZELK_C_OPENINFILE_NOTSMF"));
}

void OpenOutFile() {
  // Opening the score empties it: the input under another name, or any
  // other MIDI file (zelk *.mid in a folder of two), would be lost. Both are
  // refused before anything is opened for writing.
  if (IsSameFile(options.inName, options.outName))
    ErrFileOpen(FileRole::kOutput, options.outName, GetMessage("MSG_ZELK_C_OPENOUTFILE_ISINPUT"));
  if (HoldsMidiFile(options.outName))
    ErrFileOpen(FileRole::kOutput, options.outName, GetMessage("MSG_ZELK_C_OPENOUTFILE_ISMIDI"));
  errno = 0;
  std::FILE* stream = OpenHostFile(options.outName, "wb");
  if (stream == nullptr) ErrFileOpen(FileRole::kOutput, options.outName, SystemReason(errno != 0 ? errno : EIO));
  // TextOut buffers the score itself and hands it over 64 KiB at a time; a
  // second buffer in the stream would only copy it once more.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  if (options.optVerbose != 0) PrintOpenNotice("MSG_ZELK_C_OPENOUTFILE", options.outName);
  options.outFile.Attach(stream);
}

void CloseFiles() {
  std::fclose(options.inFile);
  options.inFile = nullptr;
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
