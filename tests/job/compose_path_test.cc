#include "job/compose_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* dir;
  const char* name;  // "same": the dir text
  const char* ext;
  int16_t keepOwnExt;
  const char* want;
};

std::string Compose(const Case& c) {
  const char* name = c.name != nullptr && std::string(c.name) == "same" ? c.dir : c.name;
  return ComposePath(c.dir, name, c.ext, c.keepOwnExt);
}

TEST(ComposePath, ExampleTable) {
  const Case kCases[] = {
      {"C:\\MUSIC\\SONG", "same", "*.mid", 1, "C:\\MUSIC\\SONG.mid"},
      {"C:\\MUSIC\\SONG.MID", "same", "*.mid", 1, "C:\\MUSIC\\SONG.MID"},
      {"", "SONG.MID", "*.zlk", 0, "SONG.zlk"},
      {"", "C:\\MUSIC\\SONG", "*.zlk", 0, "SONG.zlk"},
      {"", "..\\SONG.V2.MID", "*.zlk", 0, "SONG.V2.zlk"},
      {"OUT\\", "same", "*.zlk", 1, "OUT\\.zlk"},
      {"\"C:\\MY MUSIC\\SONG\"", "same", "*.mid", 1, "C:\\MY MUSIC\\SONG.mid"},
      {"\\\\SERVER\\SHARE\\SONG", "same", "*.mid", 1, "\\\\SERVER\\SHARE\\SONG.mid"},
      {"C:\\\\DIR//SONG", "same", "*.mid", 1, "C:\\DIR\\SONG.mid"},
      {"DIR.X\\SONG", "same", "*.mid", 1, "DIR.X\\SONG.mid"},
      {"SONG.", "same", "*.mid", 1, "SONG."},
      {"C:SONG", "same", "*.mid", 1, "C:SONG.mid"},
      {"C:\\TOOLS\\ZELK.EXE", nullptr, nullptr, 0, "C:\\TOOLS\\"},
      {"C:\\TOOLS\\ZELK.EXE", "zelk.dat", "zelk.dat", 0, "C:\\TOOLS\\zelk.dat"},
      {"/usr/local/tarne/", "zelk.dat", "zelk.dat", 0, "\\usr\\local\\tarne\\zelk.dat"},
      // Shift-JIS: 83 5C is one character; its 0x5C is no separator.
      {"C:\\\x83\x5C\\SONG", "same", "*.mid", 1, "C:\\\x83\x5C\\SONG.mid"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, Compose(c)) << c.dir;
}

TEST(ComposePath, EdgeCases) {
  const Case kCases[] = {
      // Absent sources contribute nothing.
      {nullptr, nullptr, nullptr, 0, ""},
      {nullptr, "SONG.MID", "*.zlk", 1, "SONG.MID"},
      {nullptr, "A\\SONG", nullptr, 1, "SONG"},
      {"A\\B", nullptr, "*.zlk", 0, "A\\.zlk"},
      // A name ending in "." keeps it, or has it replaced.
      {"", "SONG.", "*.zlk", 0, "SONG.zlk"},
      {"", "SONG.", "*.zlk", 1, "SONG."},
      // An extension source without "." gives no extension.
      {"", "SONG", "zlk", 0, "SONG"},
      {"", "SONG", "DIR.X\\zlk", 0, "SONG"},
      {"", "SONG", "*.a.b", 0, "SONG.b"},
      // Runs of separators; a network prefix only at the start.
      {"A//\\/B\\SONG", "same", "*.mid", 1, "A\\B\\SONG.mid"},
      {"//SERVER/SHARE/SONG", "same", "*.mid", 1, "//SERVER\\SHARE\\SONG.mid"},
      {"\"\\\\SERVER\\SONG\"", "same", "*.mid", 1, "\\\\SERVER\\SONG.mid"},
      {"\\\\//X\\SONG", "same", "*.mid", 1, "\\\\//X\\SONG.mid"},
      {"\\\\\\SONG", "same", "*.mid", 1, "\\\\\\SONG.mid"},
      {"/SONG", "same", "*.mid", 1, "\\SONG.mid"},
      // Quotes vanish wherever they stand.
      {"A\"B\\S\"ON\"G.M\"ID", "same", "*.mid", 1, "AB\\SONG.MID"},
      {"\"", "same", "*.mid", 1, ".mid"},
      // ":" ends the directory and is written unchanged.
      {"C:D:SONG", "same", "*.mid", 1, "C:D:SONG.mid"},
      {"", "C:SONG.X", "*.zlk", 0, "SONG.zlk"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, Compose(c)) << (c.dir ? c.dir : "(absent)") << " / " << (c.name ? c.name : "(absent)");
}

TEST(ComposePath, NamesThatAreNotUtf8ScanAsShiftJis) {
  const Case kCases[] = {
      // The second byte 0x5C starts no run of separators...
      {"C:\\\x83\x5C\\\\SONG", "same", "*.mid", 1, "C:\\\x83\x5C\\SONG.mid"},
      // ...and is not rewritten, nor a separator for the name.
      {"", "\x83\x5CSONG", "*.zlk", 0, "\x83\x5CSONG.zlk"},
      {"\x83\x5C/SONG", "same", "*.mid", 1, "\x83\x5C\\SONG.mid"},
      // Whatever follows a lead byte is its second byte, even a "."; a lead
      // byte at the very end stands alone.
      {"", "SONG\x81.", "*.zlk", 0, "SONG\x81..zlk"},
      {"", "SONG\x81", "*.zlk", 0, "SONG\x81.zlk"},
      {"", "\x82\xA0.MID", "*.zlk", 0, "\x82\xA0.zlk"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, Compose(c)) << c.dir << " / " << c.name;
}

TEST(ComposePath, Utf8NamesComposeByTheirCharacters) {
  // "あ" is E3 81 82 in UTF-8; read as Shift-JIS, 0x82 would take the "."
  // for its second byte.
  const Case kCases[] = {
      {"\xE3\x81\x82.mid", "same", "*.mid", 1, "\xE3\x81\x82.mid"},
      {"", "\xE3\x81\x82.mid", "*.zlk", 0, "\xE3\x81\x82.zlk"},
      {"\xE3\x81\x82", "same", "*.mid", 1, "\xE3\x81\x82.mid"},
      {"\xE6\x9B\xB2/\xE3\x81\x82", "same", "*.mid", 1, "\xE6\x9B\xB2\\\xE3\x81\x82.mid"},
      {"", "\xE3\x81\x82.mid", "\xE6\x9B\xB2.zlk", 0, "\xE3\x81\x82.zlk"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, Compose(c)) << c.dir << " / " << c.name;
}

TEST(ComposePath, LongNamesAreComposedWhole) {
  std::string dir = "/" + std::string(200, 'd') + "/" + std::string(150, 'e') + "/";
  std::string name = std::string(300, 'n');
  std::string want = "\\" + std::string(200, 'd') + "\\" + std::string(150, 'e') + "\\" + name + ".mid";
  EXPECT_EQ(want, ComposePath((dir + name).c_str(), (dir + name).c_str(), "*.mid", 1));
}

}  // namespace
