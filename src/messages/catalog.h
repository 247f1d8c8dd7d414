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
#pragma once

// Reads the catalog file at `catalogPath` (the entry composes it: "zelk.dat"
// in the program's home directory) into the table; catalog.cc. Called once
// at start; a missing catalog leaves the table empty and is no error. A
// later call replaces what an earlier one loaded. The path also names the
// catalog in the "Message too long" warning. The table holds 256 messages;
// once it is full the rest of the file is not read.
void LoadMessages(const char* catalogPath);
// The text of `key` (catalog.cc), or the fallback "Message undefined (<key>) \n"; never
// null. A found text lives until the process ends; a fallback text is
// rewritten by the next failed lookup.
const char* GetMessage(const char* key);
// The text of `key` (catalog.cc), or null when the catalog has none.
const char* FindMessage(const char* key);
