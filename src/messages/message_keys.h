// Every key of the message catalog, declared once: the key, how many texts
// its message is given as arguments (in order; the program name first
// wherever a diagnostic names it), and the text a user sees where the
// catalog lacks the key. The code names a key through Key(), which does not
// compile for a key missing here; the tests check zelk.dat against this
// table, and the catalog's fuzz target looks up every key.
//
// Adding a key: a row here, its text in zelk.dat, its entry in the manual's
// DIAGNOSTICS, and a case that raises it.
#pragma once

#include <string_view>

namespace zelk::detail {

struct MessageKey {
  std::string_view key;
  int arguments;
  std::string_view fallback;  // "Message undefined (<key>) \n"
  // For the keys a conversion gives: the text zelk.dat ships, which the
  // library formats where it has no catalog. Empty for the others.
  std::string_view builtin = {};
};

inline constexpr MessageKey kMessageKeys[] = {
    {"MSG_ZELK_C_PRINTHELP", 1, "Message undefined (MSG_ZELK_C_PRINTHELP) \n"},
    {"MSG_ZELK_C_OPENINFILE", 1, "Message undefined (MSG_ZELK_C_OPENINFILE) \n"},
    {"MSG_ZELK_C_OPENOUTFILE", 1, "Message undefined (MSG_ZELK_C_OPENOUTFILE) \n"},
    {"MSG_ZELK_C_ERR_OPTION", 3, "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
    {"MSG_ZELK_C_ERR_OVERARG", 2, "Message undefined (MSG_ZELK_C_ERR_OVERARG) \n"},
    {"MSG_ZELK_C_ERR_FILEOPEN", 3, "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
    {"MSG_ZELK_C_ERR_INFILEOPEN", 3, "Message undefined (MSG_ZELK_C_ERR_INFILEOPEN) \n"},
    {"MSG_ZELK_C_ERR_OUTFILEOPEN", 3, "Message undefined (MSG_ZELK_C_ERR_OUTFILEOPEN) \n"},
    {"MSG_ZELK_C_ERR_INFILEOPEN_NOEXT", 5, "Message undefined (MSG_ZELK_C_ERR_INFILEOPEN_NOEXT) \n"},
    {"MSG_ZELK_C_ERR_OPTIONVALUE", 4, "Message undefined (MSG_ZELK_C_ERR_OPTIONVALUE) \n"},
    {"MSG_ZELK_C_OPENOUTFILE_ISINPUT", 0, "Message undefined (MSG_ZELK_C_OPENOUTFILE_ISINPUT) \n"},
    {"MSG_ZELK_C_OPENOUTFILE_ISMIDI", 0, "Message undefined (MSG_ZELK_C_OPENOUTFILE_ISMIDI) \n"},
    {"MSG_ZELK_C_OPENINFILE_NOTSMF", 0, "Message undefined (MSG_ZELK_C_OPENINFILE_NOTSMF) \n",
     "not a Standard MIDI File"},
    {"MSG_ZELK_C_ERR_FILEWRITE", 3, "Message undefined (MSG_ZELK_C_ERR_FILEWRITE) \n",
     "%s: cannot write output %s: %s\n"},
    {"MSG_ZELK_C_ERR_MEMORY", 2, "Message undefined (MSG_ZELK_C_ERR_MEMORY) \n",
     "%s: out of memory in %s\n"},
    {"MSG_ZELK_C_ERR_OTHER", 3, "Message undefined (MSG_ZELK_C_ERR_OTHER) \n",
     "%s: %s: %s\n"},
    {"MSG_ZELKMAIN_C_GETBYTE_EOF", 0, "Message undefined (MSG_ZELKMAIN_C_GETBYTE_EOF) \n",
     "unexpected end of file"},
    {"MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED", 0, "Message undefined (MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED) \n",
     "undefined event"},
    {"MSG_ZELK_C_PRINTHELP_MANY", 2, "Message undefined (MSG_ZELK_C_PRINTHELP_MANY) \n"},
    {"MSG_ZELK_C_PRINTHELP_BACK", 1, "Message undefined (MSG_ZELK_C_PRINTHELP_BACK) \n"},
    {"MSG_ZELK_C_OPENINFILE_NOTFILE", 0, "Message undefined (MSG_ZELK_C_OPENINFILE_NOTFILE) \n"},
    {"MSG_ZELK_C_OPENINFILE_NOMATCH", 0, "Message undefined (MSG_ZELK_C_OPENINFILE_NOMATCH) \n"},
    {"MSG_ZELK_C_OPENOUTFILE_TAKEN", 2, "Message undefined (MSG_ZELK_C_OPENOUTFILE_TAKEN) \n"},
    {"MSG_ZELK_C_ERR_SCORELIMIT", 3, "Message undefined (MSG_ZELK_C_ERR_SCORELIMIT) \n"},
    {"MSG_ZELK_C_ERR_INFILEREAD", 3, "Message undefined (MSG_ZELK_C_ERR_INFILEREAD) \n"},
    {"MSG_ZELK_C_ERR_INFILEOPEN_CASE", 4, "Message undefined (MSG_ZELK_C_ERR_INFILEOPEN_CASE) \n"},
    {"MSG_ZELK_C_ERR_JOBS", 3, "Message undefined (MSG_ZELK_C_ERR_JOBS) \n"},
    {"MSG_ZELK_C_ERR_MAXSCORE", 2, "Message undefined (MSG_ZELK_C_ERR_MAXSCORE) \n"},
    {"MSG_ZELK_C_WALK_OUTDIR", 2, "Message undefined (MSG_ZELK_C_WALK_OUTDIR) \n"},
    {"MSG_ZELK_C_ERR_MEMORY_FILE", 3, "Message undefined (MSG_ZELK_C_ERR_MEMORY_FILE) \n"},
    {"MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT", 3, "Message undefined (MSG_ZELK_C_ERR_SCORELIMIT_DEFAULT) \n"},
    {"MSG_ZELK_C_ERR_OPTION_SLASH", 3, "Message undefined (MSG_ZELK_C_ERR_OPTION_SLASH) \n"},
    {"MSG_ZELK_C_ERR_QUOTES", 2, "Message undefined (MSG_ZELK_C_ERR_QUOTES) \n"},
    {"MSG_ZELK_C_ERR_INFILEOPEN_PATTERN", 4, "Message undefined (MSG_ZELK_C_ERR_INFILEOPEN_PATTERN) \n"},
    {"MSG_ZELK_C_PRESSKEY", 0, "Message undefined (MSG_ZELK_C_PRESSKEY) \n"},
};

namespace message_keys {
// Not constexpr: a Key() of a key missing from the table calls it and so
// does not compile.
const char* KeyNotInTheTable();
}  // namespace message_keys

// The built-in text of `key`, or its fallback text when it has none.
constexpr std::string_view BuiltinText(std::string_view key) {
  for (const MessageKey& row : kMessageKeys) {
    if (row.key == key) return row.builtin.empty() ? row.fallback : row.builtin;
  }
  return {};
}

// `key`, checked against the table when the program is compiled.
consteval const char* Key(std::string_view key) {
  for (const MessageKey& row : kMessageKeys) {
    if (row.key == key) return row.key.data();
  }
  return message_keys::KeyNotInTheTable();
}

}  // namespace zelk::detail
