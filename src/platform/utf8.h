// UTF-8 validity, as the host's file names use it.
//
// Defined in utf8.cc.
#pragma once

#include <string_view>

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate
// halves, nothing above U+10FFFF. Plain ASCII is valid UTF-8.
bool IsValidUtf8(std::string_view text);
