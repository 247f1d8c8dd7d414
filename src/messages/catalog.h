// The message catalog: help and diagnostic texts, looked up by key.
#pragma once

// Reads the catalog file beside the program (options.homeDir) once.
void LoadMessages();
// The text of `key`, or a fallback text naming the key; never null.
const char* GetMessage(const char* key);
