// The run sequence, the naming rules and the opening and closing of the
// input and the score.

#include "frontend/entry.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontend/collection.h"
#include "frontend/command_line.h"
#include "frontend/compose_path.h"
#include "frontend/diagnostics.h"
#include "frontend/home.h"
#include "frontend/progress.h"
#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "messages/message_keys.h"
#include "platform/host_files.h"
#include "platform/input_bytes.h"
#include "platform/library_host.h"
#include "platform/process_exit.h"
#include "zelk/zelk.h"

using zelk::detail::Key;

namespace {

// The composed names; inName and a composed outName refer to them. inName
// is the name of the file that was opened.
std::string inNameBuffer;
std::string outNameBuffer;
// The input's bytes, from OpenInFile to CloseFiles.
InputBytes inputBytes;
// How the conversion ended.
zelk::Result conversionResult;

// An output name that is a directory, or ends in a separator, receives the
// default score name inside it, as cp and mv do: the input's last component
// with its extension replaced by ".zlk".
std::string ScoreInDirectory(const std::string& directory, const char* input) {
  std::string dir = directory;
  if (!EndsInSeparator(dir.c_str())) dir += '\\';
  return ComposePath(dir.c_str(), input, "*.zlk", 0);
}

bool NamesDirectory(const char* name) { return EndsInSeparator(name) || IsDirectory(name); }

// "-" names standard input as the input, and standard output as the score.
bool IsStandardStream(const char* name) { return name[0] == '-' && name[1] == '\0'; }

// "song." names "song", the traditional way to say "no extension": when no
// file is named "song." itself, a name that ends in one "." after its base
// name opens the file without it. The naming rules keep such a name without
// adding ".mid".
std::FILE* OpenInputWithoutDot(int& error) {
  const std::string& name = inNameBuffer;
  const std::size_t n = name.size();
  if (error != ENOENT || n < 2 || name[n - 1] != '.') return nullptr;
  const char before = name[n - 2];
  if (before == '.' || before == '/' || before == '\\' || before == ':') return nullptr;
  const std::string bare = name.substr(0, n - 1);
  int bareError = 0;
  std::FILE* stream = OpenHostInput(bare.c_str(), bareError);
  if (stream != nullptr) inNameBuffer = bare;
  return stream;
}

// The input as typed, without the ".mid" that the naming rules added to it,
// when that is an existing file; empty otherwise.
std::string BareInputFile() {
  const char* typed = options.argSlots[1];
  std::string bare = ComposePath(typed, typed, nullptr, 1);
  if (bare == inNameBuffer || !FileExists(bare.c_str()) || IsDirectory(bare.c_str())) return std::string();
  return bare;
}

}  // namespace

// One positional argument A: A with ".mid" added when its last component has
// no extension; the score is that component in the current directory, its
// extension replaced by ".zlk", unless -O names it. Two, A and B: the score
// is B, with ".zlk" added when its last component has no extension. A score
// name that is a directory, or ends in "/" or "\\", stands for the default
// score name inside that directory. "-" stays "-": standard input as the
// input, standard output as the score, which is also where the score of
// standard input goes when no other name is given.
void ComposeNames() {
  const char* first = options.argSlots[1];
  const bool fromStandardInput = IsStandardStream(first);
  inNameBuffer = fromStandardInput ? std::string("-") : ComposePath(first, first, "*.mid", 1);
  options.inName = inNameBuffer.c_str();
  if (options.argCount == 3) {
    const char* second = options.argSlots[2];
    if (IsStandardStream(second)) outNameBuffer = "-";
    // A device or a named pipe (/dev/null) is written to as it is named.
    else if (IsOtherFile(second)) outNameBuffer = second;
    else if (NamesDirectory(second)) outNameBuffer = ScoreInDirectory(second, first);
    else outNameBuffer = ComposePath(second, second, "*.zlk", 1);
  } else if (options.outName != nullptr) {
    if (IsStandardStream(options.outName) || !NamesDirectory(options.outName)) return;
    outNameBuffer = ScoreInDirectory(options.outName, first);
  } else {
    outNameBuffer = fromStandardInput ? std::string("-") : ComposePath("", first, "*.zlk", 0);
  }
  if (!IsStandardStream(outNameBuffer.c_str()) && IsDirectory(outNameBuffer.c_str()))
    outNameBuffer = ScoreInDirectory(outNameBuffer, first);
  options.outName = outNameBuffer.c_str();
}

void OpenInFile() {
  // A name that cannot be opened, or a directory: reported with the name
  // that was tried and the system's reason, before the score is created.
  int error = 0;
  std::FILE* stream = IsStandardStream(options.inName) ? stdin : OpenHostInput(options.inName, error);
  if (stream == nullptr) stream = OpenInputWithoutDot(error);
  options.inName = inNameBuffer.c_str();
  if (stream == nullptr) {
    // "song" typed for a file named so: the message says how to name it.
    const std::string bare = error == ENOENT ? BareInputFile() : std::string();
    if (!bare.empty()) ErrInFileOpenBare(options.inName, SystemReason(error), bare.c_str());
    ErrFileOpen(FileRole::kInput, options.inName, SystemReason(error));
  }
  // The song block's pre-scan and every pass of a format 0 file go back in
  // the input, so it is read whole, once, before anything else: then a pipe
  // serves as well as a file.
  if (options.conversion.verbose) PrintOpenNotice(Key("MSG_ZELK_C_OPENINFILE"), options.inName);
  bool loaded = LoadInputBytes(stream, inputBytes);
  if (stream != stdin) std::fclose(stream);
  if (!loaded) ErrMemory("OpenInFile()");
  // A text, a picture or random bytes given by mistake: said so before the
  // score is opened, so that no score of that name is emptied or left empty.
  if (!zelk::HasMidiHeader(std::span<const uint8_t>(inputBytes.data, inputBytes.size))) ErrOther(options.inName, GetMessage(Key("MSG_ZELK_C_OPENINFILE_NOTSMF")).c_str());
}

void OpenOutFile() {
  if (IsStandardStream(options.outName)) {
    // The score keeps its CR LF on standard output too; notices and
    // diagnostics stay on standard error.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (options.conversion.verbose) PrintOpenNotice(Key("MSG_ZELK_C_OPENOUTFILE"), options.outName);
    options.outStream = stdout;
    return;
  }
  // Opening the score empties it: the input under another name, or any
  // other MIDI file (zelk *.mid in a folder of two), would be lost. Both are
  // refused before anything is opened for writing.
  if (!IsStandardStream(options.inName) && IsSameFile(options.inName, options.outName))
    ErrFileOpen(FileRole::kOutput, options.outName, GetMessage(Key("MSG_ZELK_C_OPENOUTFILE_ISINPUT")).c_str());
  if (StartsAsMidiFile(HostPath(options.outName)))
    ErrFileOpen(FileRole::kOutput, options.outName, GetMessage(Key("MSG_ZELK_C_OPENOUTFILE_ISMIDI")).c_str());
  errno = 0;
  std::FILE* stream = OpenHostFile(options.outName, "wb");
  if (stream == nullptr) ErrFileOpen(FileRole::kOutput, options.outName, SystemReason(errno != 0 ? errno : EIO));
  // The conversion buffers the score itself and hands it over 256 KiB at a
  // time; a second buffer in the stream would only copy it once more.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  if (options.conversion.verbose) PrintOpenNotice(Key("MSG_ZELK_C_OPENOUTFILE"), options.outName);
  options.outStream = stream;
}

void ConvertInput() {
  zelk::Options& conversion = options.conversion;
  // The names the conversion's diagnostics give the files: as this host
  // knows them, as every other message gives them.
  conversion.inputName = HostPath(options.inName);
  conversion.outputName = HostPath(options.outName);
  conversion.catalog = &LoadedMessages();
  const std::span<const uint8_t> input(inputBytes.data, inputBytes.size);
  const uint64_t limit = collectionOptions.scoreLimitGiven ? collectionOptions.scoreLimit : 0;
  if (limit == 0) {
    conversionResult = zelk::Convert(input, conversion, options.outStream);
  } else {
    // --max-score: the score stops where the next piece would pass the
    // limit, and what was written of it is removed.
    uint64_t written = 0;
    bool overLimit = false;
    int writeError = 0;
    conversionResult = zelk::Convert(input, conversion, [&](std::string_view piece) {
      if (piece.size() > limit - written) return !(overLimit = true);
      errno = 0;
      if (std::fwrite(piece.data(), 1, piece.size(), options.outStream) != piece.size()) {
        writeError = errno != 0 ? errno : EIO;
        return false;
      }
      written += piece.size();
      return true;
    });
    if (writeError != 0) ErrFileWrite(options.outName, SystemReason(writeError));
    if (overLimit) {
      std::fclose(options.outStream);
      options.outStream = nullptr;
      if (!IsStandardStream(options.outName)) std::remove(HostPath(options.outName).c_str());
      ErrScoreLimit(options.inName, ExactSize(limit).c_str());
    }
  }
  // A conversion that ended with its diagnostic ends the run; the score
  // keeps what was written up to there.
  if (conversionResult.status == zelk::Status::kFatal) EndRun(conversionResult);
}

void CloseFiles() {
  ReleaseInputBytes(inputBytes);
  // A score that did not reach the disk whole (disk full, I/O error) is a
  // failure, not a success.
  // The system may report a failed write only when the file is closed.
  errno = 0;
  const bool closed = options.outStream == nullptr || std::fclose(options.outStream) == 0;
  const int closeError = errno;
  options.outStream = nullptr;
  if (conversionResult.status != zelk::Status::kOk) EndRun(conversionResult);
  if (!closed) ErrFileWrite(options.outName, SystemReason(closeError != 0 ? closeError : EIO));
}

int RunZelk(int argc, char** argv) {
  options.conversion.modeMask = 3;
  zelk::detail::SetUnwindlessEnd(EndRun);
  ResolveHome(argc, argv);
  LoadMessages(CatalogPath().c_str());
  ParseOptions(argc, argv);
  // A directory as the input, or --each: many files in this one process.
  if (IsCollectionRun()) return RunCollection();
  if (options.argCount != 2 && options.argCount != 3) PrintHelp();
  ComposeNames();
  OpenInFile();
  OpenOutFile();
  ConvertInput();
  CloseFiles();
  return 0;
}
