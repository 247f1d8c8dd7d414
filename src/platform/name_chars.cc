/*
 * Picks how a name's bytes are scanned, by UTF-8 validity alone.
 */
#include "platform/name_chars.h"

#include "platform/utf8.h"

bool UsesDoubleByteScan(std::string_view name) { return !IsValidUtf8(name); }
