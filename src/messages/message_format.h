// Printing a catalog text as a printf-style format whose arguments are texts.
//
// The catalog is a file anyone can edit, so its texts are never handed to
// printf. This formatter honours exactly the conversions that a text argument
// can satisfy and prints everything else as it is written:
//
// - "%s" with any flags ("-" pads on the right; "+", " ", "#" and "0" change
//   nothing), a decimal width and a decimal precision, prints the next
//   argument just as printf would;
// - "%%", and "%" with flags, width or precision before a closing "%", print
//   one "%";
// - every other conversion ("%d", "%c", "%p", "%n", "%ls", a "*" width,
//   "%1$s", ...), a "%s" with no argument left, a width or precision beyond
//   the int range, and a "%" that the text ends before a conversion letter,
//   are written literally, as they stand in the text, and consume no
//   argument.
//
// The padding that widths add is bounded: all the fields of one text
// together get at most kMaxPadding spaces, and the fields after that budget
// is spent none (a catalog text "%2147483647s" cannot make a diagnostic of
// 2 GiB). Widths up to that are as printf makes them.
//
// Arguments that the text does not use are ignored. So a text made for its
// arguments prints exactly as printf would print it, and any other text still
// prints without reading or writing anything it was not given.
//
// Defined in message_format.cc.
#pragma once

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>

namespace zelk::detail {

inline constexpr std::size_t kMaxPadding = 63 * 1024;

// Receives the formatted text piece by piece.
using MessageWriter = void (*)(void* sink, const char* bytes, std::size_t count);

void FormatMessage(const char* format, std::span<const char* const> args, MessageWriter write, void* sink);
inline void FormatMessage(const char* format, std::initializer_list<const char*> args, MessageWriter write,
                          void* sink) {
  FormatMessage(format, std::span<const char* const>(args.begin(), args.size()), write, sink);
}
std::string FormatMessage(const char* format, std::span<const char* const> args);
inline std::string FormatMessage(const char* format, std::initializer_list<const char*> args) {
  return FormatMessage(format, std::span<const char* const>(args.begin(), args.size()));
}

}  // namespace zelk::detail

// The command line's: formats onto a C stream (standard error: "\n" stays
// "\n"), through the host's WriteText. Defined in process_messages.cc.
void PrintMessage(std::FILE* stream, const char* format, std::span<const char* const> args);
inline void PrintMessage(std::FILE* stream, const char* format, std::initializer_list<const char*> args) {
  PrintMessage(stream, format, std::span<const char* const>(args.begin(), args.size()));
}
