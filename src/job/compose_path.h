// Path name composition: the directory part of one text, the base name of a
// second and the extension of a third (or the second's own extension).
//
// Defined in compose_path.cc.
#pragma once

#include <cstdint>
#include <string>

// The separators of a composed name, the same on every host (a host path's
// are IsDirectorySeparator's, in platform/host_paths.h): "/" and "\\"
// between directories, and with ":" (a drive) what ends a component.
inline bool IsSlash(char c) { return c == '/' || c == '\\'; }
inline bool IsPartSeparator(char c) { return IsSlash(c) || c == ':'; }

// Builds "<directory of dirSource><base name of nameSource><extension>".
//
// - "/", ":" and "\\" separate components; "." starts an extension, but only
//   in the last component.
// - The directory part is written with "\\" between components; a run of
//   separators becomes one, except a leading "\\\\" or "//" (a network name,
//   after an optional opening quote), which stays double.
// - The extension is that of extSource ("*.mid" gives ".mid"), or, when
//   keepOwnExt is nonzero and the base name has one, the name's own.
// - Double quotes are dropped from all three parts.
// - Any source may be null and then contributes nothing.
//
// Each text that is not valid UTF-8 is read as Shift-JIS, so the second byte
// of a double-byte character is never taken for a separator or a dot. The
// result is never truncated.
std::string ComposePath(const char* dirSource, const char* nameSource, const char* extSource, int16_t keepOwnExt);

// True when the last character of `text` is "/" or "\\", read as ComposePath
// reads it: the second byte of a double-byte character is none.
bool EndsInSeparator(const char* text);
