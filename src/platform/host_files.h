// Files on this host.
//
// The program composes names the MS-DOS way, with "\\" between components,
// and accepts "/" as well; this host knows only "/". Every name is therefore
// mapped when a file is opened, and when a diagnostic or a notice shows it, so
// that the user sees the name of the file as this host knows it. A drive
// prefix ("C:") has no meaning here and is left as written.
//
// Defined in host_files.cc.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// `name` with every "\\" turned into "/": the file that is opened, and the
// name that messages show. In a name read as Shift-JIS (see
// name_chars.h) the second byte of a double-byte character is left alone.
std::string HostPath(std::string_view name);

// std::fopen of HostPath(name).
std::FILE* OpenHostFile(const char* name, const char* mode);

// HostPath(name) opened for reading raw bytes, but only when it is not a
// directory (which this host would open, and then fail to read). On failure:
// null, and `error` holds the errno value that says why (EISDIR for a
// directory).
std::FILE* OpenHostInput(const char* name, int& error);

// The system's text for an errno value, such as "No such file or directory".
const char* SystemReason(int error);

// True when `name` is an existing directory.
bool IsDirectory(const char* name);

// True when `name` is an existing regular file (links followed): one that
// can be read without waiting, unlike a named pipe or a device.
bool IsRegularFile(const char* name);

// True when the regular file at the host path `path` (links followed)
// begins as a Standard MIDI File does: with the header tag, or as a RIFF
// container of type "RMID". Only a regular file is looked into: opening a
// named pipe to read it would wait for a writer.
bool StartsAsMidiFile(const std::string& path);

// True when `name` exists and is neither a regular file nor a directory (links
// followed): a device such as /dev/null, a named pipe, a socket.
bool IsOtherFile(const char* name);

// True when both names exist and are the same file (the same inode, whatever
// the names: links, "..", "\\" or "/").
bool IsSameFile(const char* first, const char* second);

// The absolute path of the running executable, links resolved; empty when the
// host cannot tell.
std::string OwnExecutablePath();

// When `name` is a symbolic link: the absolute path of the file it leads to,
// links resolved. Empty for anything else.
std::string LinkTarget(const char* name);

// True when `name` is an existing file.
bool FileExists(const char* name);
