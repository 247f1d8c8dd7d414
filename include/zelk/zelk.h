// zelk as a library: Standard MIDI File bytes in, the MML score out.
//
//   #include <zelk/zelk.h>
//
//   const zelk::Catalog catalog = zelk::Catalog::Load("/usr/lib/zelk/zelk.dat");
//   zelk::Options options;
//   options.catalog = &catalog;
//   options.inputName = "song.mid";
//   std::string score;
//   zelk::Result result = zelk::Convert(bytes, options, score);
//   if (!result.ok()) std::fputs(zelk::FormatDiagnostic(result, catalog, "zelk").c_str(), stderr);
//
// The installed catalog's path: zelk_CATALOG after find_package(zelk) in
// CMake, `pkg-config --variable=catalog zelk`. Without a catalog the
// library's diagnostics use its built-in English texts. The C interface is
// zelk/zelk_c.h; the version macros (ZELK_VERSION_NUMBER, ...) come with
// zelk/zelk_version.h, included here.
//
// Every call converts one file from scratch: nothing is shared between
// calls but the catalog, which is read-only once loaded. Any number of
// conversions may run at the same time, in any threads. No call ends the
// process, reads the environment or writes to standard error.
#pragma once

// The interface is C++20 (std::span): say so, rather than fail somewhere
// inside. (MSVC gives __cplusplus as 199711L unless asked otherwise;
// _MSVC_LANG is its true value.)
#if defined(_MSVC_LANG)
#define ZELK_CPLUSPLUS _MSVC_LANG
#else
#define ZELK_CPLUSPLUS __cplusplus
#endif
#if ZELK_CPLUSPLUS < 202002L
#error "zelk/zelk.h needs C++20 (-std=c++20, or CMake's cxx_std_20); from C or an older C++, include zelk/zelk_c.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zelk/zelk_version.h>

namespace zelk {

// The message catalog (zelk.dat): the texts of the diagnostics, looked up by
// key. Copies share one read-only table, so a catalog loaded once serves
// every conversion and every thread.
class ZELK_API Catalog {
 public:
  // How Load went.
  enum class LoadStatus {
    kNotLoaded,  // made empty (the default constructor), never loaded
    kLoaded,     // the file was read (to its end, or to kMaxFileBytes)
    kNoName,     // Load was given a null name
    kCannotOpen, // the file could not be opened: error() gives the errno value (ENOENT, EACCES, ...)
    kNotAFile,   // the name is no regular file (a directory, a device, a named pipe): not read
  };

  // At most this many messages are kept; a catalog with more keeps the first
  // ones, with one warning ("[<path>] [<key>] Too many messages!!").
  static constexpr std::size_t kMaxMessages = 256;
  // At most this much of a file is read, with one warning ("[<path>]
  // Catalog too large!!"); zelk.dat is a few kilobytes.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 20;

  // An empty catalog: every lookup gives the fallback text.
  Catalog();
  // Reads the catalog file at `path` (a UTF-8 name, taken as given). A file
  // that cannot be read gives an empty catalog, and status() says why. A
  // message too long is cut (at 1023 characters of its lines), with one
  // warning each on `warnings` (none when null), as the command line does on
  // standard error; so are the warnings above.
  static Catalog Load(const char* path, std::FILE* warnings = nullptr);

  LoadStatus status() const { return status_; }
  bool ok() const { return status_ == LoadStatus::kLoaded; }
  int error() const { return error_; }  // the errno value of kCannotOpen, else 0
  // How many messages it holds.
  std::size_t size() const;

  // The text of `key`, or null when the catalog has none.
  const char* Find(std::string_view key) const;
  // The text of `key`, or "Message undefined (<key>) \n".
  std::string Text(std::string_view key) const;

  struct Table;

 private:
  std::shared_ptr<const Table> table_;
  LoadStatus status_ = LoadStatus::kNotLoaded;
  int error_ = 0;
};

// The switches of one conversion, as the command line's -D, -W, -M, -V and
// -$ set them.
struct Options {
  bool direct = false;    // -D: direct numeric and raw output forms
  bool longForm = false;  // -W: long command forms instead of short MML commands
  uint8_t modeMask = 3;   // -M: bit 0 General MIDI handling, bit 1 GS handling
  bool verbose = false;   // -V: controller echo comments
  bool trace = false;     // -$: byte, delta-time and note trace in the score
  // The names a diagnostic gives the input and the score.
  std::string inputName = "-";
  std::string outputName = "-";
  // Where the texts that a diagnostic quotes come from (the reason of a
  // file cut short, of an undefined event); null: the library's built-in
  // English texts (those zelk.dat ships), as for a catalog whose Load
  // could not read its file.
  const Catalog* catalog = nullptr;
};

// How a conversion ended, coarsely: whether the score is whole, and if not,
// whose side ended it. `Failure` says exactly what happened.
enum class Status {
  kOk,           // the whole score was written
  kFatal,        // the input could not be converted to its end: see failure and diagnostic
  kSinkStopped,  // the sink returned false; the conversion stopped there
  kWriteError,   // a FILE* sink failed to take the score (diagnostic: the write error)
  kSinkError,    // the sink threw an exception: Result::sinkException holds it
};

// What ended a conversion, as data. The values are stable: a value keeps
// its number, and new ones are only ever added at the end.
enum class Failure {
  kNone = 0,            // nothing: the whole score was written (Status::kOk)
  kNotMidiFile = 1,     // the input holds no header chunk tag "MThd" (a text, an empty input):
                        // not a Standard MIDI File; no byte of a score was written
  kInputEnded = 2,      // the input ended where the file needs another byte: a file cut short
  kUndefinedEvent = 3,  // a status byte 0xF1 to 0xFE other than 0xF7, which begins no event of a track
  kOutOfMemory = 4,     // the conversion could not get the memory it needed
  kSinkStopped = 5,     // the sink returned false (Status::kSinkStopped)
  kWriteError = 6,      // a FILE* failed to take the score (Status::kWriteError)
  kSinkError = 7,       // the sink threw an exception (Status::kSinkError)
  // 8 to 10 are the C interface's own codes (zelk_c.h).
  kBadScore = 11,       // ToMidi: the score is not one (a line of no form, a number out of
                        // range, a track that never ends); ScoreResult gives the line and column
};

// A diagnostic as the catalog knows it: its key and the arguments that
// follow the program name in its text. For a conversion's failures:
//   kNotMidiFile, kInputEnded, kUndefinedEvent: MSG_ZELK_C_ERR_OTHER with the
//     input's name and the reason's text ("not a Standard MIDI File",
//     "unexpected end of file", "undefined event"), taken from
//     Options::catalog (from the built-in texts when that is null);
//   kOutOfMemory: MSG_ZELK_C_ERR_MEMORY with the operation's name;
//   kWriteError: MSG_ZELK_C_ERR_FILEWRITE with the score's name and the
//     system's reason;
//   kNone, kSinkStopped, kSinkError: no diagnostic (an empty key).
struct Diagnostic {
  std::string key;
  std::vector<std::string> arguments;
};

struct Result {
  Status status = Status::kOk;
  Failure failure = Failure::kNone;
  Diagnostic diagnostic;      // empty key unless status is kFatal or kWriteError
  bool partialScore = false;  // the score ended early but some of it was taken by the sink
  uint64_t bytesWritten = 0;  // bytes the sink took (CR LF line ends included), in every ending
  // The sink's own exception (status kSinkError): std::rethrow_exception
  // gives it back as the sink threw it, std::bad_alloc included.
  std::exception_ptr sinkException;
  bool ok() const { return status == Status::kOk; }
};

// True when `input` holds the header chunk's tag "MThd", which every
// Standard MIDI File begins with (the reader searches for it, so bytes
// before it are passed over, as in a RIFF "RMID" file). Convert fails with
// kNotMidiFile exactly when this is false, before writing anything; a
// program can ask first, before it opens the score's file.
ZELK_API bool HasMidiHeader(std::span<const uint8_t> input);

// The text the command line prints on standard error for `diagnostic`
// (program name first, then its arguments), from `catalog` by its rules: a
// key the catalog lacks gives "Message undefined (<key>) \n"; "" for none.
// A catalog whose Load could not read its file (kNoName, kCannotOpen,
// kNotAFile) gives the built-in English texts below instead, as the C
// interface does with the null catalog such a load leaves there; the empty
// catalog of the default constructor keeps the rule above.
ZELK_API std::string FormatDiagnostic(const Diagnostic& diagnostic, const Catalog& catalog, std::string_view programName);
inline std::string FormatDiagnostic(const Result& result, const Catalog& catalog, std::string_view programName) {
  return FormatDiagnostic(result.diagnostic, catalog, programName);
}
// The same from the library's built-in English texts (those zelk.dat
// ships), for a program without a catalog.
ZELK_API std::string FormatDiagnostic(const Diagnostic& diagnostic, std::string_view programName);
inline std::string FormatDiagnostic(const Result& result, std::string_view programName) {
  return FormatDiagnostic(result.diagnostic, programName);
}

// Receives the score piece by piece, in order (each piece up to 256 KiB).
// Returning false stops the conversion: the result says kSinkStopped, and
// the piece refused is not counted in bytesWritten. An exception it throws
// stops the conversion too: the result says kSinkError and holds it.
using Sink = std::function<bool(std::string_view bytes)>;

// One conversion of the Standard MIDI File `input`, the score given to
// `sink`, to `out` (not closed; a failed write gives kWriteError), or
// appended to `score`.
ZELK_API Result Convert(std::span<const uint8_t> input, const Options& options, const Sink& sink);
ZELK_API Result Convert(std::span<const uint8_t> input, const Options& options, std::FILE* out);
ZELK_API Result Convert(std::span<const uint8_t> input, const Options& options, std::string& score);

// Asked while a conversion runs, whether it writes or not: at least once
// for every 64 KiB of the input it reads, and before each piece goes to the
// sink. Returning true stops the conversion there, as a sink's false does
// (kSinkStopped; the pieces not yet given are not given). Where the passes go
// side by side (SetPassThreads) it is asked from several threads at once:
// reading an atomic flag that another thread sets is the usual stop.
using StopAsked = std::function<bool()>;
// Convert to `sink`, asking `stop` (empty: never asked).
ZELK_API Result Convert(std::span<const uint8_t> input, const Options& options, const Sink& sink,
                        const StopAsked& stop);

// The way back: a score, as Convert writes it (under any switches) or as a
// hand edits it, compiled into a Standard MIDI File. Converting that file
// gives the score again, byte for byte, for every score that Convert wrote
// but under -$ (whose trace entries are read past) and a few classes the
// manual names (zelk.1, THE WAY BACK).
//
//   std::string midi;
//   zelk::ScoreResult result = zelk::ToMidi(score, options, midi);
//   if (!result.ok()) std::fputs(zelk::FormatDiagnostic(result, "zelk").c_str(), stderr);
//     // "zelk: song.zlk:1204:9: a velocity from 0 to 127 was expected"
//
// Of `options` only inputName (the score's name in the diagnostic) and
// outputName are read. The file goes to the sink only when the whole score
// compiled, so a bad score gives no byte of one.
struct ScoreResult : Result {
  uint64_t line = 0;    // kBadScore: the line, from 1
  uint64_t column = 0;  // kBadScore: the column, from 1, in bytes
};
// A bad score's diagnostic is MSG_ZELK_C_ERR_OTHER with "<name>:<line>:<column>"
// and what was expected there ("a velocity from 0 to 127 was expected").
ZELK_API ScoreResult ToMidi(std::string_view score, const Options& options, const Sink& sink);
ZELK_API ScoreResult ToMidi(std::string_view score, const Options& options, std::FILE* out);
ZELK_API ScoreResult ToMidi(std::string_view score, const Options& options, std::string& midi);

// The same for a score read in pieces, which is never held whole (the
// command line reads a file so): `source` puts up to `size` bytes at
// `buffer` and says how many, 0 at the score's end (a source that cannot
// read on ends so too, and keeps why itself). Only the file being built is
// held, about its own size. Once the whole score compiled, `compiled` (when
// given) is told the file's size before the first piece goes to the sink;
// returning false stops there (kSinkStopped), with nothing given to the
// sink.
using ScoreSource = std::function<std::size_t(char* buffer, std::size_t size)>;
ZELK_API ScoreResult ToMidi(const ScoreSource& source, const Options& options, const Sink& sink,
                            const std::function<bool(uint64_t bytes)>& compiled = {});

// Large files on several cores, for every conversion of the process from
// this call on: the passes of a file of at least `fromBytes` bytes (one per
// track chunk of a format 1 or 2 file, the 16 channel passes of a format 0
// file after its first) are converted side by side on up to
// `threads` threads, the calling one among them, and given to the sink in
// order: the score is the same bytes, in the same order, as on one thread
// (in pieces cut elsewhere, so a sink that stops the score early may take
// another part of it).
// 1, the default: every conversion on its calling thread alone, as a program
// that converts many files at once on threads of its own wants it; 0: as
// many threads as the processors run. Safe to call at any time.
inline constexpr std::size_t kPassThreadsFrom = std::size_t{1} << 20;
ZELK_API void SetPassThreads(unsigned threads, std::size_t fromBytes = kPassThreadsFrom);

// The version of the library run, as `zelk --version` prints it (the
// header's ZELK_VERSION_STRING is the version built against).
ZELK_API const char* Version();

}  // namespace zelk
