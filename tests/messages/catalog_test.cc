#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/binary.h"
#include "support/scratch_file.h"
#include "frontend/invocation.h"

using namespace zelk::detail;

namespace {

namespace fs = std::filesystem;
using binary::WriteFile;

class Catalog : public ::testing::Test {
 protected:
  // Writes `bytes` as the catalog beside a program in the scratch directory
  // and loads it; keeps what the loader wrote on standard error.
  void Load(const std::string& bytes) {
    WriteFile(scratch.path() / "zelk.dat", bytes);
    Home home;
    home.homeDir = (scratch.path() / "zelk").string();
    testing::internal::CaptureStderr();
    LoadCatalogFile(::CatalogPath(home).c_str());
    warnings = testing::internal::GetCapturedStderr();
  }
  // The catalog file at `path` loaded, as the program loads its own.
  void LoadCatalogFile(const char* path) { ASSERT_TRUE(LoadCatalogInto(path, loaded)); }
  const zelk::Catalog& Loaded() const { return loaded; }
  // The text of `key`, or its fallback text.
  std::string GetMessage(const char* key) const { return loaded.Text(key); }
  // The catalog path, as the too-long warning names it: as this host knows
  // it, not as composed.
  std::string CatalogPath() const { return (scratch.path() / "zelk.dat").string(); }

  binary::ScratchDir scratch;
  std::string warnings;
  zelk::Catalog loaded;
};

std::string Fallback(const std::string& key) { return "Message undefined (" + key + ") \n"; }

TEST_F(Catalog, ExampleOfTheFormat) {
  Load("# comment\n\nMSG_ZELK_C_ERR_OPTION\nABCDEFGHIJKLMNOPQR\\n\n0123456789\n*--*\n"
       "SECOND\nABCDEFGHIJKLMNOPQRST\n0123456789\n*--*\n");
  std::string text = GetMessage("MSG_ZELK_C_ERR_OPTION");
  EXPECT_EQ(29u, text.size());
  EXPECT_EQ("ABCDEFGHIJKLMNOPQR\n0123456789", text);
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRST0123456789", std::string(GetMessage("SECOND")));
  EXPECT_EQ("", warnings);
}

TEST_F(Catalog, FileRules) {
  struct Case {
    const char* file;
    const char* key;
    const char* want;  // nullptr: the key is not in the table
  };
  const Case kCases[] = {
      {"", "K", nullptr},
      {"# only\n\n#comments\n\n", "K", nullptr},
      {"# only\n\n#comments\n\n", "# only", nullptr},
      {"K\n", "K", ""},                        // key line last: empty text
      {"K", "K", ""},                          // ... even without its line end
      {"K\nline one\nline two", "K", "line oneline two"},  // no terminator at the end
      {"K\na\n*--\nb\n*--*\n", "K", "a*--b"},  // "*--" is text
      {"K\na\n*--*ignored\nL\nb\n*--*\n", "L", "b"},
      {"K\n# text\n*--*\n# skipped\nL\nx\n*--*\n", "K", "# text"},
      {"K\n# text\n*--*\n# skipped\nL\nx\n*--*\n", "# skipped", nullptr},
      {"K\na\n\n\nb\n*--*\n", "K", "ab"},      // empty text lines add nothing
      {"K  \nx\n*--*\n", "K", nullptr},        // trailing spaces are part of the key
      {"K  \nx\n*--*\n", "K  ", "x"},
      {"   \nx\n*--*\n", "   ", "x"},          // a line of blanks is a key line
      {"K\nfirst\n*--*\nK\nsecond\n*--*\n", "K", "first"},
      {"K\na\\\\n\n*--*\n", "K", "a\\\n"},     // backslash, backslash, n
      {"K\na\\r\n*--*\n", "K", "a\r"},
      {"K\na\\nb\\r\n*--*\n", "K", "a\\nb\r"}, // only at the end of a line
      {"K\n\\\n*--*\n", "K", "\\"},            // too short to replace
      {"K\nx\\\nn\n*--*\n", "K", "x\n"},       // the text's end, not the line's
      {"K\na\rb\n*--*\n", "K", "a\rb"},        // a lone CR is kept
      {"K\r\na\\n\r\n\r\nb\r\n*--*\r\nL\r\nc\r\n*--*\r\n", "K", "a\nb"},  // CR LF ends lines too
      {"K\r\na\\n\r\n\r\nb\r\n*--*\r\nL\r\nc\r\n*--*\r\n", "L", "c"},
      {"k\nx\n*--*\n", "K", nullptr},          // case matters
  };
  for (const Case& c : kCases) {
    Load(c.file);
    std::string want = c.want != nullptr ? c.want : Fallback(c.key);
    EXPECT_EQ(want, GetMessage(c.key)) << "file: " << c.file;
    EXPECT_EQ("", warnings) << "file: " << c.file;
  }
}

TEST_F(Catalog, LinesAreReadInPiecesOf254) {
  const std::string a252(252, 'a');
  // The first piece ends in backslash and n, in the middle of the line.
  Load("K\n" + a252 + "\\nbbb\n*--*\n");
  EXPECT_EQ(a252 + "\nbbb", std::string(GetMessage("K")));
  // 253 characters and the line end are one piece.
  Load("K\n" + std::string(251, 'a') + "\\n\nc\n*--*\n");
  EXPECT_EQ(std::string(251, 'a') + "\nc", std::string(GetMessage("K")));
  // A key line longer than a piece: the rest of it is the first text line.
  const std::string key(254, 'k');
  Load(key + "rest\ntext\n*--*\n");
  EXPECT_EQ("resttext", std::string(GetMessage(key.c_str())));
  // A terminator must begin a piece.
  Load("K\n" + std::string(254, 'x') + "*--*\nmore\n*--*\n");
  EXPECT_EQ(std::string(254, 'x'), std::string(GetMessage("K")));
}

TEST_F(Catalog, MessageTooLong) {
  const std::string line(100, 'x');  // 101 characters with its line end
  std::string file = "LONG\n";
  for (int i = 0; i < 12; ++i) file += line + "\n";
  file += "*--*\nNEXT\nafter\n*--*\n";
  Load(file);
  EXPECT_EQ(std::string(1000, 'x'), std::string(GetMessage("LONG")));
  EXPECT_EQ("after", std::string(GetMessage("NEXT")));
  EXPECT_EQ("[" + CatalogPath() + "] [LONG] Message too long!!\n", warnings);
}

TEST_F(Catalog, TheLimitIs1023RawCharacters) {
  const std::string piece = std::string(253, 'p') + "\n";  // 254 each, 1016 for four
  const std::string four = piece + piece + piece + piece;
  const std::string stored = std::string(253 * 4, 'p');
  Load("K\n" + four + "abcdef\n*--*\n");  // 1023: kept
  EXPECT_EQ(stored + "abcdef", std::string(GetMessage("K")));
  EXPECT_EQ("", warnings);
  Load("K\n" + four + "abcdefg\n" + "h\n*--*\n");  // 1024: dropped, and all after it
  EXPECT_EQ(stored, std::string(GetMessage("K")));
  EXPECT_EQ("[" + CatalogPath() + "] [K] Message too long!!\n", warnings);
  Load("K\n" + four + "abcdefg\n*--*\nL\n" + four + four + "*--*\n");  // one warning per message
  EXPECT_EQ("[" + CatalogPath() + "] [K] Message too long!!\n[" + CatalogPath() + "] [L] Message too long!!\n",
            warnings);
}

TEST_F(Catalog, MissingCatalogIsNoError) {
  Home home;
  home.homeDir = (scratch.path() / "nowhere" / "zelk").string();
  testing::internal::CaptureStderr();
  LoadCatalogFile(::CatalogPath(home).c_str());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(Fallback("MSG_ZELK_C_ERR_OPTION"), GetMessage("MSG_ZELK_C_ERR_OPTION"));
}

TEST_F(Catalog, TheTableHolds256Messages) {
  // The 257th message is too long: loading ends with the table full, so it
  // is not read at all; one warning names the first message left out.
  std::string file;
  for (int i = 0; i < 300; ++i) {
    std::string text = i == 256 ? std::string(1100, 'x') : "t" + std::to_string(i);
    file += "K" + std::to_string(i) + "\n" + text + "\n*--*\n";
  }
  Load(file);
  EXPECT_EQ("t0", std::string(GetMessage("K0")));
  EXPECT_EQ("t255", std::string(GetMessage("K255")));
  EXPECT_EQ(Fallback("K256"), GetMessage("K256"));
  EXPECT_EQ("[" + CatalogPath() + "] [K256] Too many messages!!\n", warnings);
  EXPECT_EQ(zelk::Catalog::kMaxMessages, Loaded().size());
}

TEST_F(Catalog, FallbackTexts) {
  Load("");
  // Each lookup gets a text of its own: a later one leaves it alone.
  const std::string first = GetMessage("FIRST");
  const std::string second = GetMessage("SECOND");
  EXPECT_EQ(Fallback("FIRST"), first);
  EXPECT_EQ(Fallback("SECOND"), second);
  // Long keys are not cut.
  const std::string key(1000, 'k');
  EXPECT_EQ(Fallback(key), GetMessage(key.c_str()));
}

// The catalog fuzz target starts from a copy of the shipped catalog: the
// same bytes.
TEST(CatalogSeed, IsTheShippedCatalog) {
  EXPECT_EQ(binary::ReadFile(fs::path(ZELK_SOURCE_DIR) / "fuzz/seeds/catalog/shipped"),
            binary::ReadFile(fs::path(ZELK_SOURCE_DIR) / "zelk.dat"))
      << "copy zelk.dat to fuzz/seeds/catalog/shipped";
}

TEST_F(Catalog, EveryKeyOfTheTableFallsBackToItsText) {
  Load("");
  for (const MessageKey& k : kMessageKeys) {
    EXPECT_EQ(Fallback(std::string(k.key)), k.fallback);
    EXPECT_EQ(GetMessage(std::string(k.key).c_str()), k.fallback);
  }
}

TEST_F(Catalog, ShippedCatalogHasEveryKeyWithItsArguments) {
  Load(binary::ReadFile(fs::path(ZELK_SOURCE_DIR) / "zelk.dat"));
  EXPECT_EQ("", warnings);
  for (const MessageKey& k : kMessageKeys) {
    std::string text = GetMessage(std::string(k.key).c_str());
    ASSERT_NE(k.fallback, text);
    // Every conversion is a %s (flags, width and precision allowed) or %%.
    int used = 0;
    for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
      i = text.find_first_not_of("-+ #0123456789.", i + 1);
      ASSERT_NE(std::string::npos, i) << k.key;
      if (text[i] == '%') continue;
      EXPECT_EQ('s', text[i]) << k.key << " at " << i;
      ++used;
    }
    EXPECT_EQ(k.arguments, used) << k.key;
    EXPECT_EQ(std::string::npos, text.find('\r')) << k.key;
    // The library's built-in texts are the shipped ones.
    if (!k.builtin.empty()) {
      EXPECT_EQ(text, k.builtin) << k.key;
    }
  }
}

// The library's loader on every kind of name, each with its outcome: nothing
// makes it crash, wait or read without end, and the caller is told what was
// (not) read.
TEST(CatalogLoad, EveryNameHasAnOutcome) {
  binary::ScratchDir scratch;
  const fs::path good = scratch.path() / "zelk.dat";
  WriteFile(good, "MSG_ZELKMAIN_C_GETBYTE_EOF\ncut\n*--*\n");
  const fs::path directory = scratch.path() / "folder";
  fs::create_directory(directory);
  struct Case {
    std::string name;
    const char* path;  // null: no name at all
    zelk::Catalog::LoadStatus status;
    int error;
    std::size_t messages;
  };
  const std::string missing = (scratch.path() / "missing.dat").string();
  const std::string goodName = good.string(), directoryName = directory.string();
  std::vector<Case> cases = {
      {"a catalog", goodName.c_str(), zelk::Catalog::LoadStatus::kLoaded, 0, 1},
      {"no name", nullptr, zelk::Catalog::LoadStatus::kNoName, 0, 0},
      {"missing", missing.c_str(), zelk::Catalog::LoadStatus::kCannotOpen, ENOENT, 0},
      {"a directory", directoryName.c_str(), zelk::Catalog::LoadStatus::kNotAFile, 0, 0},
  };
#ifndef _WIN32
  // A device that never ends, and a named pipe without a writer (opening it
  // for reading would wait for one).
  const std::string fifo = (scratch.path() / "pipe.dat").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  cases.push_back({"/dev/zero", "/dev/zero", zelk::Catalog::LoadStatus::kNotAFile, 0, 0});
  cases.push_back({"a named pipe", fifo.c_str(), zelk::Catalog::LoadStatus::kNotAFile, 0, 0});
#endif
  for (const Case& c : cases) {
    ScratchFile warnings;
    std::FILE* stream = warnings.Open("wb");
    const zelk::Catalog catalog = zelk::Catalog::Load(c.path, stream);
    std::fclose(stream);
    EXPECT_EQ(catalog.status(), c.status) << c.name;
    EXPECT_EQ(catalog.ok(), c.status == zelk::Catalog::LoadStatus::kLoaded) << c.name;
    EXPECT_EQ(catalog.error(), c.error) << c.name;
    EXPECT_EQ(catalog.size(), c.messages) << c.name;
    EXPECT_EQ(warnings.Contents(), "") << c.name;
    // Whatever happened, lookups work: the fallback texts.
    EXPECT_EQ(catalog.Text("MSG_ZELKMAIN_C_GETBYTE_EOF"),
              c.messages > 0 ? "cut" : "Message undefined (MSG_ZELKMAIN_C_GETBYTE_EOF) \n")
        << c.name;
  }
  EXPECT_EQ(zelk::Catalog().status(), zelk::Catalog::LoadStatus::kNotLoaded);
  EXPECT_FALSE(zelk::Catalog().ok());
}

// A file larger than any catalog is read only up to the bound, with one
// warning: what stands before it is kept.
TEST(CatalogLoad, AHugeFileIsReadUpToTheBound) {
  binary::ScratchDir scratch;
  const fs::path huge = scratch.path() / "huge.dat";
  std::string file = "FIRST\nkept\n*--*\n";
  // Comment lines (never stored, so no other limit stops the reading), and
  // NUL bytes, which a text piece holds but does not count as characters.
  const std::string comment = "#" + std::string(98, 'c') + "\n";
  while (file.size() < zelk::Catalog::kMaxFileBytes) file += comment;
  file += "LATE\nlost\n*--*\n";
  WriteFile(huge, file);
  const fs::path zeros = scratch.path() / "zeros.dat";
  WriteFile(zeros, "K\n" + std::string(zelk::Catalog::kMaxFileBytes + 1000, '\0') + "\n*--*\nLATE\nlost\n*--*\n");
  for (const fs::path& path : {huge, zeros}) {
    ScratchFile warnings;
    std::FILE* stream = warnings.Open("wb");
    const zelk::Catalog catalog = zelk::Catalog::Load(path.string().c_str(), stream);
    std::fclose(stream);
    EXPECT_TRUE(catalog.ok()) << path;
    EXPECT_EQ(catalog.Find("LATE"), nullptr) << path;
    EXPECT_EQ(warnings.Contents(), "[" + path.string() + "] Catalog too large!!\n") << path;
  }
}

// Without a catalog the library's diagnostics are its built-in texts; a
// catalog whose texts ask for huge widths still gives a bounded diagnostic.
TEST(CatalogLoad, DiagnosticsWithoutACatalogAndWithAHostileOne) {
  zelk::Diagnostic cut{"MSG_ZELK_C_ERR_OTHER", {"song.mid", "unexpected end of file"}};
  EXPECT_EQ(zelk::FormatDiagnostic(cut, "zelk"), "zelk: song.mid: unexpected end of file\n");
  EXPECT_EQ(zelk::FormatDiagnostic(zelk::Diagnostic{"MSG_ZELK_C_ERR_MEMORY", {"ReadString()"}}, "zelk"),
            "zelk: out of memory in ReadString()\n");
  EXPECT_EQ(zelk::FormatDiagnostic(cut, zelk::Catalog(), "zelk"), "Message undefined (MSG_ZELK_C_ERR_OTHER) \n");
  binary::ScratchDir scratch;
  const fs::path hostile = scratch.path() / "zelk.dat";
  WriteFile(hostile, "MSG_ZELK_C_ERR_OTHER\n%2147483647s%2147483647s%2147483647s\n*--*\n");
  const zelk::Catalog catalog = zelk::Catalog::Load(hostile.string().c_str());
  const std::string text = zelk::FormatDiagnostic(cut, catalog, "zelk");
  EXPECT_LE(text.size(), std::size_t{64} << 10);
  EXPECT_EQ(text, std::string(kMaxPadding, ' ') + "zelk" + "song.mid" + "unexpected end of file");
}

}  // namespace
