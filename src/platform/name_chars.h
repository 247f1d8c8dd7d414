// How the bytes of a file name group into characters.
//
// Names were written in Shift-JIS, where a lead byte (0x81..0x9F,
// 0xE0..0xFC) and the byte after it form one character, and that second byte
// may equal "\\" or "." without being one. This host's names are UTF-8, whose
// multi-byte characters hold no ASCII byte at all, but whose bytes overlap the
// lead byte range. So a name that is valid UTF-8 is read byte by byte, and
// only a name that is not is read as Shift-JIS.
//
// Defined in name_chars.cc.
#pragma once

#include <string_view>

inline bool IsDoubleByteLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True when `name` is to be read as Shift-JIS: it is not valid UTF-8.
bool UsesDoubleByteScan(std::string_view name);
