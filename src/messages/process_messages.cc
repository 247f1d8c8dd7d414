// The command line's own use of the catalog: one catalog for the process and
// the diagnostics printed on standard error. Built into the program, not
// into the library.
#include <cstdio>
#include <new>
#include <string_view>

#include "messages/catalog.h"
#include "messages/message_format.h"
#include "platform/host_files.h"
#include "platform/process_exit.h"

namespace {

zelk::Catalog processCatalog;

void WriteToStream(void* sink, const char* bytes, std::size_t count) {
  WriteText(static_cast<std::FILE*>(sink), std::string_view(bytes, count));
}

}  // namespace

bool LoadCatalogInto(const char* catalogPath, zelk::Catalog& catalog) {
  // Opened, and named in a warning, as this host knows the name.
  const std::string path = HostPath(catalogPath);
#if defined(__cpp_exceptions)
  try {
    catalog = zelk::Catalog::Load(path.c_str(), stderr);
  } catch (const std::bad_alloc&) {
    std::fputs("Memory Exhaust!!\n", stderr);
    return false;
  }
#else
  catalog = zelk::Catalog::Load(path.c_str(), stderr);
#endif
  return true;
}

void LoadMessages(const char* catalogPath) {
  if (!LoadCatalogInto(catalogPath, processCatalog)) ExitProcess(1);
}

const zelk::Catalog& LoadedMessages() { return processCatalog; }

std::string GetMessage(const char* key) { return processCatalog.Text(key); }

const char* FindMessage(const char* key) { return processCatalog.Find(key); }

void PrintMessage(std::FILE* stream, const char* format, std::span<const char* const> args) {
  zelk::detail::FormatMessage(format, args, WriteToStream, stream);
}
