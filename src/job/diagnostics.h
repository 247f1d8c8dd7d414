// What a job and its plan tell the user: the diagnostics as values (a
// catalog key and the arguments after the program name), made where a fault
// is found and printed only by their caller (the command line's run.cc, the
// Python module), their text, and the open notices. Defined in
// diagnostics.cc. The command line's own (its switches, the help, the
// version) are in frontend/usage.h.
//
// A file is shown by the name this host knows it by ("/" between
// components, see platform/host_paths.h), in every diagnostic and notice
// alike: the callers pass the names so shown. Where a newer key may be missing from an older catalog, the maker
// takes the catalog and chooses the older key the catalog has.
#pragma once

#include <string>
#include <string_view>

#include "zelk/zelk.h"

// `name` as a message shows it: every control character escaped ("\n",
// "\t", "\r", "\x1b"), so that a name made for it cannot end a line or
// forge one. Every maker below shows its names and arguments so.
std::string Printable(std::string_view name);

// MSG_ZELK_C_ERR_INFILEOPEN_PATTERN: an input named with "*" or "?" that no
// shell expanded: the path, the reason, then the name as typed, for the
// --each that converts what it matches. A catalog without the key gives the
// input's FileOpenDiagnostic.
zelk::Diagnostic PatternInputDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                        std::string_view typed);
// Which file an open diagnostic is about.
enum class FileRole { kInput, kOutput };
// MSG_ZELK_C_ERR_INFILEOPEN or MSG_ZELK_C_ERR_OUTFILEOPEN, and where the
// catalog lacks that key MSG_ZELK_C_ERR_FILEOPEN: the path, then the reason (the system's text, or the catalog's for a
// refusal).
zelk::Diagnostic FileOpenDiagnostic(const zelk::Catalog& catalog, FileRole role, std::string_view path,
                                    std::string_view reason);
// MSG_ZELK_C_ERR_INFILEOPEN_NOEXT: the input `path` ("song.mid") could not
// be opened, but `bareName` ("song", the name as typed) is a file: the path,
// the reason, then the bare name twice. A catalog without the key gives the
// input's FileOpenDiagnostic.
zelk::Diagnostic BareInputDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                     std::string_view bareName);
// MSG_ZELK_C_ERR_INFILEOPEN_CASE: the input `path` ("song.mid") could not be
// opened, but `found` ("song.MID"), a name that differs from it only in its
// extension's case or in ".midi", is a file. A catalog without the key gives
// the input's FileOpenDiagnostic.
zelk::Diagnostic OtherCaseDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason,
                                     std::string_view found);
// MSG_ZELK_C_ERR_INFILEREAD: the input, then the system's reason. A catalog
// without the key gives the input's FileOpenDiagnostic.
zelk::Diagnostic FileReadDiagnostic(const zelk::Catalog& catalog, std::string_view path, std::string_view reason);
// MSG_ZELK_C_WALK_OUTDIR: a notice, the output directory inside the tree
// that a walk leaves out.
zelk::Diagnostic OutputDirectoryNotice(std::string_view path);
// MSG_ZELK_C_ERR_FILEWRITE: the score's name, then the reason.
zelk::Diagnostic FileWriteDiagnostic(std::string_view path, std::string_view reason);
// MSG_ZELK_C_ERR_SCORELIMIT: the input whose score passed the limit, and
// the limit as text.
zelk::Diagnostic ScoreLimitDiagnostic(std::string_view path, uint64_t limit);
// MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT: the same for the default limit of a
// collection run, which no switch gave. A catalog without the key gives
// ScoreLimitDiagnostic.
zelk::Diagnostic DefaultScoreLimitDiagnostic(const zelk::Catalog& catalog, std::string_view path, uint64_t limit);
// MSG_ZELK_C_ERR_MEMORY: the operation that found no memory.
zelk::Diagnostic MemoryDiagnostic(std::string_view operation);
// MSG_ZELK_C_ERR_MEMORY_FILE: the file whose conversion found no memory,
// then the operation. A catalog without the key gives MemoryDiagnostic.
zelk::Diagnostic FileMemoryDiagnostic(const zelk::Catalog& catalog, std::string_view path,
                                      std::string_view operation);
// MSG_ZELK_C_ERR_OTHER: the input, then a detail text (itself a catalog
// text).
zelk::Diagnostic OtherDiagnostic(std::string_view path, std::string_view detail);

// The text of `diagnostic` as printed: the program name first.
std::string DiagnosticText(const zelk::Diagnostic& diagnostic, const zelk::Catalog& catalog,
                           std::string_view programName);

// An open notice (-V): the catalog text of `key` with `path` as its one
// argument.
std::string OpenNotice(const zelk::Catalog& catalog, const char* key, std::string_view path);
