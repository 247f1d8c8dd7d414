// Fuzz target: the message catalog loader on the fuzzer's bytes as the file
// "zelk.dat", then a lookup of every key the program uses, each text printed
// as the diagnostics print it, with their arguments.
//
// A text is a format, and a width such as "%2000000000s" asks, as it would of
// printf, for that many spaces; so the printed text is only counted, and a
// text that grows past kTextLimit bytes ends the lookup of that text.
//
// The loader reads the catalog from the home directory, so the bytes are
// written to a file in a private scratch directory (in /dev/shm when there is
// one, which keeps the writes in memory) that serves as the home directory.
// The file is removed once it is loaded and the directory at exit; a run that
// ends in a crash report leaves the directory behind.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "frontend/invocation.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"

using namespace zelk::detail;

namespace {

std::string scratchDir;
Home home;  // the scratch directory's program
std::string catalogFile;

constexpr std::size_t kTextLimit = std::size_t{1} << 20;

struct TextTooLong {};

// Counts the bytes of a printed text.
void CountBytes(void* sink, const char*, std::size_t count) {
  std::size_t& total = *static_cast<std::size_t*>(sink);
  total += count;
  if (total > kTextLimit) throw TextTooLong{};
}

void RemoveScratch() {
  std::remove(catalogFile.c_str());
  rmdir(scratchDir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/zelk-fuzz-catalog-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratchDir = pattern;
  catalogFile = scratchDir + "/zelk.dat";
  std::atexit(RemoveScratch);
  home.homeDir = scratchDir + "/zelk";  // only its directory part is used
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(catalogFile.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();

  // Memory that runs out while loading ends the load with "Memory Exhaust!!",
  // as the program ends its run there.
  zelk::Catalog catalog;
  const bool loaded = LoadCatalogInto(::CatalogPath(home).c_str(), catalog);
  std::remove(catalogFile.c_str());
  if (!loaded) return 0;
  for (const MessageKey& key : kMessageKeys) {
    std::size_t total = 0;
    try {
      const std::string text = catalog.Text(std::string(key.key).c_str());
      const char* const args[] = {"zelk", "in.mid", "detail", "out.zlk", "reason", "name", "more", "last"};
      static_assert(std::all_of(std::begin(kMessageKeys), std::end(kMessageKeys),
                                [](const MessageKey& k) { return k.arguments <= 8; }),
                    "every key's arguments fit in args");
      FormatMessage(text.c_str(), std::span<const char* const>(args, static_cast<std::size_t>(key.arguments)),
                    CountBytes, &total);
    } catch (const TextTooLong&) {
    }
  }
  return 0;
}
