// The message catalog: help and diagnostic texts, looked up by key.
//
// The catalog file "zelk.dat" lives in the program's home directory. It is a
// text file of messages, each a key line, then text lines, then a line that
// begins with "*--*":
//
//   # comment (only between messages)
//   MSG_ZELK_C_ERR_OPTION
//   %s: invalid switch %s\n
//   *--*
//
// Text lines are joined with nothing between them; a line that ends with
// backslash and "n" (or "r") ends with a line feed (or carriage return)
// instead. Lines are read in pieces of 254 characters, and a message holds at
// most 1023 characters of raw lines: the rest is dropped with one warning.
// The table holds 256 messages; once it is full the rest of the file is not
// read.
//
// A loaded catalog is a zelk::Catalog (zelk/zelk.h), read-only and shared by
// its copies; catalog.cc defines it. The command line loads its catalog with
// LoadCatalogInto and hands it on as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelk/zelk.h"

// The loaded messages: every key and text in one block, each ended by a
// NUL, in the file's order, and where each begins.
struct zelk::Catalog::Table {
  struct Message {
    std::uint32_t key;   // offsets in `texts`
    std::uint32_t text;
  };
  std::string texts;
  std::size_t count = 0;
  Message messages[zelk::Catalog::kMaxMessages];
};

namespace zelk::detail {

// The text of a key the catalog lacks: "Message undefined (<key>) \n".
std::string FallbackText(std::string_view key);

// Whether `catalog` is what a Load that could not read its file gives
// (kNoName, kCannotOpen, kNotAFile): the library's calls then take the
// built-in texts, as they do for no catalog.
bool LoadFailed(const zelk::Catalog& catalog);

// The text of `diagnostic` from `catalog` by its rules, whether or not its
// file was read: the command line's own, which prints "Message undefined
// (<key>)" where its catalog is missing.
std::string FormatByCatalog(const zelk::Diagnostic& diagnostic, const zelk::Catalog& catalog,
                            std::string_view programName);

}  // namespace zelk::detail

// The catalog file at `catalogPath` (a composed name: "zelk.dat" in the
// program's home directory) loaded into `catalog`, opened and named in the
// "Message too long" warning as this host knows the name; a missing file
// leaves it empty and is no error. False only when memory runs out, after
// "Memory Exhaust!!" on standard error. Defined in process_messages.cc,
// which the library does not hold.
bool LoadCatalogInto(const char* catalogPath, zelk::Catalog& catalog);
